#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/device.h"
#include "platform/host/settings.h"

namespace vantrel {

// The simulated device: machine identifier, system version and screen width from the settings
// (the machine identifier from uname() unless set), and a device identifier derived from the
// machine id. Safe for concurrent access.
class HostDevice : public Device {
 public:
  // `machineIdFiles` are tried in order; the first with a non-empty first line is the machine id.
  // When none has one, a random identifier is kept in "<dataRoot>/DeviceIdentifier" instead.
  HostDevice(const SimulatedDevice& device, const std::filesystem::path& dataRoot,
             const std::vector<std::filesystem::path>& machineIdFiles = {
                 "/etc/machine-id", "/var/lib/dbus/machine-id"});

  std::string machineIdentifier() const override { return machine_; }
  std::string systemVersion() const override { return systemVersion_; }
  double screenWidth() const override { return screenWidth_; }
  // SHA-1 of an application-specific prefix and the machine id, as 40 lowercase hexadecimal
  // digits: the same for every run on the machine.
  std::string deviceIdentifier() const override { return identifier_; }

 private:
  std::string machine_;
  std::string systemVersion_;
  double screenWidth_;
  std::string identifier_;
};

}  // namespace vantrel
