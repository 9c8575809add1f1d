#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ui.h"
#include "ui_qt/qt_test_platform.h"

namespace vantrel::testing {

// The folder of the descriptions these tests load.
std::filesystem::path fixtureResources();

// A page that records what the platform does to it (its lifecycle, actions, segues and table
// calls) in one shared log, and shows `rows` in its table (cells "fixtureCell").
class FixturePage : public ui::ViewController,
                    public ui::TableViewDataSource,
                    public ui::TableViewDelegate {
 public:
  explicit FixturePage(std::shared_ptr<std::vector<std::string>> log = nullptr,
                       std::string name = "page");

  void viewDidLoad() override { record("viewDidLoad"); }
  void viewWillAppear(bool) override { record("viewWillAppear"); }
  void viewDidAppear(bool) override { record("viewDidAppear"); }
  void viewWillDisappear(bool) override { record("viewWillDisappear"); }
  void viewDidDisappear(bool) override { record("viewDidDisappear"); }
  void prepareForSegue(ui::StoryboardSegue& segue, const Value& sender) override;

  long numberOfSections(ui::TableView&) override { return long(rows.size()); }
  long numberOfRowsInSection(ui::TableView&, long section) override;
  ui::TableViewCell& cellForRowAtIndexPath(ui::TableView& table,
                                           const ui::IndexPath& path) override;
  void didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;
  double heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return 50; }
  double heightForHeaderInSection(ui::TableView&, long section) override {
    return section == 0 ? 20 : 10;
  }
  double heightForFooterInSection(ui::TableView&, long) override { return 10; }

  void record(const std::string& event) { log->push_back(name + "." + event); }

  std::shared_ptr<std::vector<std::string>> log;
  std::string name;
  // Titles by section and row.
  std::vector<std::vector<std::string>> rows;
  std::vector<ui::IndexPath> selected;
  int cellRequests = 0;
  // The last action's sender and the segues prepared.
  ui::Control* lastSender = nullptr;
  std::vector<std::string> actions;
  std::vector<std::pair<std::string, Value>> prepared;
  ui::ViewController* lastDestination = nullptr;
};

// The Qt test platform on the fixtures, with "FixturePage" and "FixtureTabs" registered.
class FixturePlatform : public QtTestPlatform {
 public:
  FixturePlatform();
  std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
  // The pages the registry made, in order.
  std::vector<std::weak_ptr<FixturePage>> made;
};

}  // namespace vantrel::testing
