#include "platform/notification_center.h"

#include <algorithm>
#include <utility>

namespace vantrel {

void NotificationCenter::addObserver(const void* observer, std::string name, Callback callback) {
  std::lock_guard lock(mutex_);
  registrations_.push_back({nextId_++, observer, std::move(name),
                            std::make_shared<const Callback>(std::move(callback))});
}

void NotificationCenter::removeObserver(const void* observer) {
  std::lock_guard lock(mutex_);
  std::erase_if(registrations_, [&](const Registration& r) { return r.observer == observer; });
}

bool NotificationCenter::isRegistered(unsigned long long id) {
  std::lock_guard lock(mutex_);
  return std::any_of(registrations_.begin(), registrations_.end(),
                     [&](const Registration& r) { return r.id == id; });
}

void NotificationCenter::post(const std::string& name) {
  std::vector<std::pair<unsigned long long, std::shared_ptr<const Callback>>> targets;
  {
    std::lock_guard lock(mutex_);
    for (const Registration& r : registrations_)
      if (r.name == name) targets.emplace_back(r.id, r.callback);
  }
  // Called without the lock, so that a callback may add or remove observers; one that an
  // earlier callback of this post removed is skipped.
  for (const auto& [id, callback] : targets)
    if (isRegistered(id)) (*callback)();
}

}  // namespace vantrel
