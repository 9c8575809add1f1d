/*
 * Builds the page that the UI tests watch and the platform whose registry hands such pages out.
 * Pages made by the registry write to the platform's one log, so a test can read the events of
 * several pages in the order they happened, while actions, prepared segues and selections stay
 * with each page. The registry's entries also note each page in `made`, and the count there gives
 * the next page its number.
 */
#include "ui_qt/fixture_page.h"

namespace vantrel::testing {

std::filesystem::path fixtureResources() {
  return std::filesystem::path(VANTREL_UI_FIXTURES);
}

// With a null `sharedLog` the page makes a log of its own, so record() has one to write to.
FixturePage::FixturePage(std::shared_ptr<std::vector<std::string>> sharedLog, std::string pageName)
    : log(sharedLog ? std::move(sharedLog) : std::make_shared<std::vector<std::string>>()),
      name(std::move(pageName)) {
  registerAction("clickGo", [this](ui::Control& sender) {
    lastSender = &sender;
    actions.push_back("clickGo");
  });
  registerAction("switchValueChanged", [this](ui::Control& sender) {
    lastSender = &sender;
    auto& toggle = dynamic_cast<ui::Switch&>(sender);
    actions.push_back("switchValueChanged " + std::to_string(toggle.index()) +
                      (toggle.isOn() ? " on" : " off"));
  });
}

void FixturePage::prepareForSegue(ui::StoryboardSegue& segue, const Value& sender) {
  record("prepareForSegue " + segue.identifier);
  prepared.push_back({segue.identifier, sender});
  // A raw pointer, for comparing with the page on top; it does not keep the destination alive.
  lastDestination = segue.destination.get();
}

long FixturePage::numberOfRowsInSection(ui::TableView&, long section) {
  // A section at or past rows.size() reports no rows instead of being used as an index.
  return section < long(rows.size()) ? long(rows[section].size()) : 0;
}

ui::TableViewCell& FixturePage::cellForRowAtIndexPath(ui::TableView& table,
                                                      const ui::IndexPath& path) {
  ++cellRequests;
  ui::TableViewCell& cell = table.dequeueReusableCell("fixtureCell", path);
  if (auto* title = cell.viewWithTagAs<ui::Label>(200))
    title->setText(rows[path.section][path.row]);
  // The index lets the switch's action name its row: row 2 turned on is recorded as
  // "switchValueChanged 2 on".
  if (auto* toggle = cell.viewWithTagAs<ui::Switch>(400)) toggle->setIndex(path.row);
  return cell;
}

void FixturePage::didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& path) {
  selected.push_back(path);
}

FixturePlatform::FixturePlatform() : QtTestPlatform(fixtureResources()) {
  qtUi.controllers().add("FixturePage", [this] {
    // `made` keeps expired entries too, so a number is not used again after its page has gone.
    auto page = std::make_shared<FixturePage>(log, "page" + std::to_string(made.size()));
    made.push_back(page);
    return page;
  });
  qtUi.controllers().add("DetailPage", [this] {
    auto page = std::make_shared<FixturePage>(log, "detail" + std::to_string(made.size()));
    made.push_back(page);
    return page;
  });
  qtUi.controllers().add<ui::TabContainer>("FixtureTabs");
}

}  // namespace vantrel::testing
