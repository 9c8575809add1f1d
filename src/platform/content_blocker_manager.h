#pragma once

#include <functional>
#include <optional>
#include <string>

namespace vantrel {

// The browser's content-blocker manager. Completions run once, on a thread of the manager's own.
class ContentBlockerManager {
 public:
  virtual ~ContentBlockerManager() = default;

  struct State {
    bool isEnabled = false;
  };
  // Exactly one of state and error is set.
  virtual void getStateOfContentBlocker(
      const std::string& identifier,
      std::function<void(std::optional<State> state, std::optional<std::string> error)>
          completion) = 0;
  // Asks the browser to reload the extension's rules; the completion gets an error or nothing.
  virtual void reloadContentBlocker(
      const std::string& identifier,
      std::function<void(std::optional<std::string> error)> completion) = 0;
};

}  // namespace vantrel
