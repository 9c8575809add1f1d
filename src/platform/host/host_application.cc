/*
 * Decides how an address is opened, hands out group directories and keeps the network activity
 * state. canOpenURL and open both go through openerFor, so they follow the same rules. One mutex
 * guards the handlers, the observer, the visible flag and the task counter. Handlers and the
 * observer are copied under that mutex and called after it is released, so they may call back into
 * this object.
 */
#include "platform/host/host_application.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <thread>

#include "platform/host/host_files.h"

extern char** environ;

namespace vantrel {

std::optional<pid_t> spawnProgram(const std::vector<std::string>& argv) {
  if (argv.empty()) return std::nullopt;
  // The pointers borrow the strings of `argv`, which outlive the call. posix_spawnp wants
  // non-const pointers and a null entry at the end.
  std::vector<char*> pointers;
  for (const std::string& argument : argv) pointers.push_back(const_cast<char*>(argument.c_str()));
  pointers.push_back(nullptr);
  pid_t child = 0;
  // posix_spawnp returns the error number itself, so anything but 0 means no child was started.
  if (::posix_spawnp(&child, argv.front().c_str(), nullptr, nullptr, pointers.data(), environ) != 0)
    return std::nullopt;
  return child;
}

bool openWithDesktop(const std::string& url) {
  std::optional<pid_t> child = spawnProgram({"xdg-open", url});
  if (!child) return false;
  // The child must be waited for or it stays a zombie, and a detached thread does so without
  // holding up the caller. It copies the id because `child` is gone once this function returns. A
  // wait interrupted by a signal is repeated.
  std::thread([pid = *child] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

// The default opener is wrapped in a lambda that drops the result of openWithDesktop, so a failed
// start is not reported to whoever opens the address.
HostApplication::HostApplication(std::filesystem::path dataRoot,
                                 std::vector<std::string> configuredGroups, Opener externalOpener)
    : dataRoot_(std::move(dataRoot)),
      configuredGroups_(std::move(configuredGroups)),
      externalOpener_(externalOpener
                          ? std::move(externalOpener)
                          : Opener([](const std::string& url) { openWithDesktop(url); })) {}

void HostApplication::setHandler(const std::string& scheme, const std::string& host,
                                 Opener handler) {
  // Keys are stored in lower case, so "App-Prefs" becomes "app-prefs". The cast to unsigned char
  // matters because tolower is undefined for negative values other than EOF.
  std::pair<std::string, std::string> key(scheme, host);
  for (char& c : key.first) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : key.second) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::lock_guard lock(mutex_);
  if (handler)
    handlers_[key] = std::move(handler);
  else
    handlers_.erase(key);
}

void HostApplication::setNetworkActivityObserver(std::function<void(bool)> observer) {
  std::lock_guard lock(mutex_);
  activityObserver_ = std::move(observer);
}

bool HostApplication::networkActivityIndicatorVisible() const {
  std::lock_guard lock(mutex_);
  return activityVisible_;
}

// The most specific match wins: scheme with host, then scheme alone, then the external opener.
// Registered handlers come before the check for plain characters, so they also receive addresses
// that the external opener would be refused.
std::optional<HostApplication::Opener> HostApplication::openerFor(const std::string& url) {
  const std::string scheme = schemeOfAddress(url);
  if (scheme.empty()) return std::nullopt;
  {
    std::lock_guard lock(mutex_);
    const std::string host = hostOfAddress(url);
    if (!host.empty())
      if (auto it = handlers_.find({scheme, host}); it != handlers_.end()) return it->second;
    if (auto it = handlers_.find({scheme, ""}); it != handlers_.end()) return it->second;
  }
  // Only an address that is one argument with nothing a program could mistake reaches the opener.
  bool plain = std::none_of(url.begin(), url.end(), [](char c) {
    return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f;
  });
  if (plain && (scheme == "http" || scheme == "https" || scheme == "mailto"))
    return externalOpener_;
  return std::nullopt;
}

bool HostApplication::canOpenURL(const std::string& url) {
  return openerFor(url).has_value();
}

void HostApplication::open(const std::string& url) {
  if (std::optional<Opener> opener = openerFor(url)) (*opener)(url);
}

std::optional<std::filesystem::path>
HostApplication::containerURLForSecurityApplicationGroupIdentifier(
    const std::string& groupIdentifier) {
  // The identifier becomes a path component, so it must be a plain name as well as a configured
  // group. The directory is created on request.
  if (!isPlainFileName(groupIdentifier) ||
      std::find(configuredGroups_.begin(), configuredGroups_.end(), groupIdentifier) ==
          configuredGroups_.end())
    return std::nullopt;
  std::filesystem::path container = dataRoot_ / "Containers" / groupIdentifier;
  if (!createDirectories(container)) return std::nullopt;
  return container;
}

// The observer is told on each call, even when the value stays the same.
void HostApplication::setNetworkActivityIndicatorVisible(bool visible) {
  std::function<void(bool)> observer;
  {
    std::lock_guard lock(mutex_);
    activityVisible_ = visible;
    observer = activityObserver_;
  }
  if (observer) observer(visible);
}

// Identifiers count up from 1. The expiration handler is dropped because tasks do not expire here,
// which leaves endBackgroundTask nothing to release.
Application::BackgroundTaskIdentifier HostApplication::beginBackgroundTask(std::function<void()>) {
  std::lock_guard lock(mutex_);
  return nextTask_++;
}

void HostApplication::endBackgroundTask(BackgroundTaskIdentifier) {}

}  // namespace vantrel
