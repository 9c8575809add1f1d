/*
 * Keeps the process-wide platform in one atomic pointer and offers shortcuts that read through it.
 * The release store in setPlatform() pairs with the acquire load in platform(), so a thread that
 * sees the pointer also sees the object set up before it.
 */
#include "platform/platform.h"

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "platform/bundle.h"
#include "platform/device.h"

namespace vantrel {

namespace {
std::atomic<Platform*> installed{nullptr};
}

Platform& platform() {
  Platform* p = installed.load(std::memory_order_acquire);
  if (!p) {
    std::fputs("vantrel: no platform installed\n", stderr);
    std::abort();
  }
  return *p;
}

void setPlatform(Platform* platform) {
  installed.store(platform, std::memory_order_release);
}

ScopedPlatform::ScopedPlatform(Platform& platform) : previous_(installed.load()) {
  setPlatform(&platform);
}

// Restores what was there before, possibly null, so nested scopes must end in reverse order.
ScopedPlatform::~ScopedPlatform() {
  setPlatform(previous_);
}

std::string L(const std::string& key) {
  return platform().bundle().localizedString(key);
}

double platformVersion(const Device& device) {
  // Only the first two components count: "10.3.1" is 10.3.
  const std::string text = device.systemVersion();
  std::size_t firstDot = text.find('.');
  // For "10.3.1" the dots are at 2 and 4, leaving "10.3". With fewer than two dots this is npos
  // and the whole text is kept.
  std::size_t secondDot = firstDot == std::string::npos ? firstDot : text.find('.', firstDot + 1);
  const std::string number = text.substr(0, secondDot);
  double version = 0;
  // Text that does not start with a number leaves the version at 0.
  std::from_chars(number.data(), number.data() + number.size(), version);
  return version;
}

}  // namespace vantrel
