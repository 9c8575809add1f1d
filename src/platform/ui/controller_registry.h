#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace vantrel::ui {

class ViewController;

// Page classes by name, for the descriptions (the main description's containers and pages, and
// segue destinations). Main queue only.
class ControllerRegistry {
 public:
  using Factory = std::function<std::shared_ptr<ViewController>()>;

  // A later registration of the same name replaces the earlier one.
  void add(std::string className, Factory factory);
  template <class T>
  void add(std::string className) {
    add(std::move(className), [] { return std::make_shared<T>(); });
  }
  bool contains(const std::string& className) const;
  // A new page of the class with its layout name set to the class name; null for an unknown
  // class.
  std::shared_ptr<ViewController> create(const std::string& className) const;

 private:
  std::map<std::string, Factory> factories_;
};

}  // namespace vantrel::ui
