#pragma once

#include <string>

namespace vantrel {

// Facts about the device. Safe for concurrent access.
class Device {
 public:
  virtual ~Device() = default;
  // The machine field of uname(), for example "iPhone10,3" or "x86_64".
  virtual std::string machineIdentifier() const = 0;
  // The system version text, for example "10.3.1".
  virtual std::string systemVersion() const = 0;
  // Width of the main screen's bounds, in points.
  virtual double screenWidth() const = 0;
  // The cross-application device identifier: 40 lowercase hexadecimal digits, the same from call
  // to call and launch to launch.
  virtual std::string deviceIdentifier() const = 0;
};

// The system version read as a decimal number: "10.3.1" reads as 10.3, text that does not start
// with a number as 0.
double platformVersion(const Device& device);

}  // namespace vantrel
