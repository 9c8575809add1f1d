// Descriptions, the view tree and tables of the Qt host, with real widgets offscreen.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QPointer>
#include <set>

#include "platform/host/qt/view_base.h"
#include "platform/host/qt/widgets.h"
#include "ui_qt/fixture_page.h"

namespace vantrel::testing {
namespace {

QWidget* widgetOf(ui::View* view) {
  auto* base = dynamic_cast<qt::ViewBase*>(view);
  return base ? base->widget() : nullptr;
}

// Clicks a control's widget as a user's touch does.
void click(ui::View* view) {
  // The assertion returns from this helper only, so after a failure the calling test goes on to
  // its own checks. A disabled button ignores click(), as it would a real one.
  auto* button = qobject_cast<QAbstractButton*>(widgetOf(view));
  ASSERT_NE(button, nullptr);
  button->click();
}

// The platform is installed before a test makes its pages and views. Those are locals of the test
// body, so they are gone before the platform is.
class QtUiViews : public ::testing::Test {
 protected:
  FixturePlatform platform;
  ScopedPlatform scoped{platform};
};

TEST_F(QtUiViews, DescriptionGivesEachViewItsKindTagNameAndState) {
  FixturePage page;
  // The name has to be set before the first call of view(), which is where the description is
  // needed.
  page.setLayoutName("FixturePage");
  ui::View& root = page.view();

  // The lookup asks for a tag and a type together and gives null unless both fit, so these checks
  // also prove which kind of view was made.
  auto* title = root.viewWithTagAs<ui::Label>(200);
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), "Title");
  EXPECT_EQ(title->objectName(), "titleLabel");
  auto* go = root.viewWithTagAs<ui::Button>(300);
  ASSERT_NE(go, nullptr);
  EXPECT_EQ(go->title(ui::ControlState::Normal), "Go");
  EXPECT_EQ(go->title(ui::ControlState::Highlighted), "Go") << "a state without its own title";
  EXPECT_NE(root.viewWithTagAs<ui::Switch>(400), nullptr);
  auto* icon = root.viewWithTagAs<ui::ImageView>(100);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->image().name, "BackButton");
  EXPECT_NE(root.find<ui::TableView>("table"), nullptr);
  EXPECT_EQ(root.viewWithTag(999), nullptr);
  EXPECT_EQ(root.find<ui::Button>("titleLabel"), nullptr) << "a label is no button";

  EXPECT_TRUE(root.find<ui::Label>("hiddenLabel")->isHidden());
  EXPECT_FALSE(title->isHidden());
  EXPECT_EQ(title->frame(), (ui::Rect{20, 20, 200, 30}));
  EXPECT_EQ(title->superview(), &root);
  ASSERT_TRUE(root.backgroundColor().has_value());
  EXPECT_NEAR(root.backgroundColor()->red, 242 / 255.0, 1e-3);
  EXPECT_EQ(page.segueDestination("enterDetailPage"), "DetailPage");
  // A segue that cannot be read gives an empty destination instead of an error.
  EXPECT_EQ(page.segueDestination("malformed"), "");
  // view() has been called more than once by now, yet the page must have been told of its loading
  // a single time.
  EXPECT_EQ(*page.log, std::vector<std::string>{"page.viewDidLoad"});
}

TEST_F(QtUiViews, ControlsSendTheirDescribedActionToTheOwner) {
  FixturePage page;
  page.setLayoutName("FixturePage");
  ui::View& root = page.view();
  auto* go = root.find<ui::Button>("goButton");
  auto* toggle = root.find<ui::Switch>("toggle");
  int handled = 0;
  go->addTarget(ui::ControlEvent::TouchUpInside, [&](ui::Control&) { ++handled; });

  click(go);
  EXPECT_EQ(page.lastSender, go);
  EXPECT_EQ(handled, 1) << "handlers added in code run after the action";

  // The action's text carries the index, so the 5 set here comes back in the last check. The
  // switch is turned on in code first, which is why the click turns it off.
  toggle->setIndex(5);
  toggle->setOn(true, false);
  EXPECT_EQ(page.actions, std::vector<std::string>{"clickGo"}) << "setOn is silent";
  click(toggle);
  EXPECT_FALSE(toggle->isOn());
  EXPECT_EQ(page.actions.back(), "switchValueChanged 5 off");
}

// The values go beyond what a narrower type could hold: -3 needs a sign, and 1 shifted by 40 does
// not fit into 32 bits.
TEST_F(QtUiViews, SwitchIndexReadsZeroUntilSetAndKeepsSignedValues) {
  std::unique_ptr<ui::Switch> toggle = platform.qtUi.makeSwitch();
  EXPECT_EQ(toggle->index(), 0);
  for (std::int64_t value : {std::int64_t{6}, std::int64_t{-3}, std::int64_t{1} << 40}) {
    toggle->setIndex(value);
    EXPECT_EQ(toggle->index(), value);
  }
}

// Notes the root's name on each waking, so an empty list proves that a failed load did not call
// the owner.
class AwakeRecorder : public ui::LayoutOwner {
 public:
  void awakeFromNib(ui::View& root) override { roots.push_back(root.objectName()); }
  std::vector<std::string> roots;
};

TEST_F(QtUiViews, MissingOrOutsideDescriptionsLoadNothingAndWakeNoOwner) {
  AwakeRecorder owner;
  EXPECT_EQ(platform.qtUi.loadLayout("NoSuchDescription", owner), nullptr);
  // This names DetailPage by way of a parent directory. The plain name loads further down, but a
  // path that leaves the directory of descriptions must give nothing.
  EXPECT_EQ(platform.qtUi.loadLayout("../fixtures/DetailPage", owner), nullptr);
  EXPECT_EQ(platform.qtUi.loadLayout("", owner), nullptr);
  EXPECT_TRUE(owner.roots.empty());
  std::unique_ptr<ui::View> loaded = platform.qtUi.loadLayout("DetailPage", owner);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(owner.roots, std::vector<std::string>{"DetailPage"});

  FixturePage page;
  page.setLayoutName("NoSuchDescription");
  EXPECT_TRUE(page.view().subviews().empty()) << "a page without its description gets a plain view";
}

// Two lifetimes are told apart: the weak handles expire on removal, while the widget lives on
// until the queue runs. Handles and widget pointer are taken beforehand, because box and inner
// must not be used once box is removed.
TEST_F(QtUiViews, RemovedViewsExpireAtOnceAndGoAtTheEndOfTheTask) {
  std::unique_ptr<ui::View> root = platform.qtUi.makeView();
  ui::View& box = root->addSubview(platform.qtUi.makeView());
  ui::View& inner = box.addSubview(platform.qtUi.makeLabel());
  ui::Weak<ui::View> boxHandle(box);
  ui::Weak<ui::View> innerHandle(inner);
  QPointer<QWidget> boxWidget(widgetOf(&box));
  EXPECT_EQ(root->subviews(), std::vector<ui::View*>{&box});
  EXPECT_EQ(inner.superview(), &box);

  box.removeFromSuperview();
  EXPECT_FALSE(boxHandle);
  EXPECT_FALSE(innerHandle) << "the subviews of a removed view go with it";
  EXPECT_TRUE(root->subviews().empty());
  EXPECT_FALSE(boxWidget.isNull()) << "destroyed only at the end of the current task";
  platform.pump();
  EXPECT_TRUE(boxWidget.isNull());
}

TEST_F(QtUiViews, ViewsOfADestroyedPageExpire) {
  auto page = std::make_shared<FixturePage>();
  page->setLayoutName("FixturePage");
  ui::Weak<ui::View> label(page->view().viewWithTag(200));
  ASSERT_TRUE(label);
  page.reset();
  EXPECT_FALSE(label);
  // Runs whatever the destroyed page left on the queue, which has to work without the page.
  platform.pump();
}

// Adds a page with two sections, of three rows and one row. The rows are set before view() is
// first called, so the table finds them when it first asks. A failed assertion in SetUp() keeps
// the test body from running with a null table.
class QtUiTable : public QtUiViews {
 protected:
  void SetUp() override {
    page.setLayoutName("FixturePage");
    page.rows = {{"a", "b", "c"}, {"d"}};
    table = page.view().find<ui::TableView>("table");
    ASSERT_NE(table, nullptr);
  }
  // Asks for the cell of every row and gathers the distinct ones. Since a set drops duplicates, a
  // size of 4 for the 3 + 1 rows means that no cell serves two rows.
  std::set<ui::TableViewCell*> shownCells() {
    std::set<ui::TableViewCell*> cells;
    for (long s = 0; s < table->numberOfSections(); ++s)
      for (long r = 0; r < table->numberOfRowsInSection(s); ++r)
        cells.insert(table->cellForRow({s, r}));
    return cells;
  }
  FixturePage page;
  ui::TableView* table = nullptr;
};

TEST_F(QtUiTable, TheDescriptionsOwnerIsDataSourceAndDelegate) {
  // Read before anything else is asked of the table, since the questions below may themselves
  // cause cells to be made.
  EXPECT_EQ(page.cellRequests, 0) << "rows load when first needed, not at loading";
  EXPECT_EQ(table->numberOfSections(), 2);
  EXPECT_EQ(table->numberOfRowsInSection(0), 3);
  EXPECT_EQ(table->numberOfRowsInSection(1), 1);
  // A section past the end has no rows, and a row past the end has no cell; neither is an error.
  EXPECT_EQ(table->numberOfRowsInSection(2), 0);
  EXPECT_EQ(table->cellForRow({1, 0})->viewWithTagAs<ui::Label>(200)->text(), "d");
  EXPECT_EQ(table->cellForRow({0, 3}), nullptr);
  EXPECT_EQ(table->cellForRow({0, 2})->reuseIdentifier(), "fixtureCell");
}

TEST_F(QtUiTable, RowsAreLaidOutByTheDelegatesHeights) {
  // Header 20, three rows of 50, footer 10, header 10, one row.
  const struct {
    ui::IndexPath path;
    double y;
  } cases[] = {{{0, 0}, 20}, {{0, 1}, 70}, {{0, 2}, 120}, {{1, 0}, 190}};
  // The last row shows the sum: 20 for the header, 150 for three rows, 10 for the footer and 10
  // for the next header put it at 190.
  for (const auto& c : cases) {
    const ui::Rect rect = table->rectForRow(c.path);
    EXPECT_EQ(rect.y, c.y) << "row " << c.path.section << "," << c.path.row;
    EXPECT_EQ(rect.height, 50);
    EXPECT_EQ(rect.width, 375);
  }
  // A row that does not exist gets an empty rectangle.
  EXPECT_EQ(table->rectForRow({2, 0}), ui::Rect{});
}

// Reuse hands back the same cell objects with their views as they were. The page must therefore
// set everything a row depends on each time it fills a cell.
TEST_F(QtUiTable, CellsAreReusedWithTheStateTheirLastRowLeft) {
  const std::set<ui::TableViewCell*> first = shownCells();
  ASSERT_EQ(first.size(), 4u);
  // A page that hides a view of a cell and does not show it again sees it hidden on reuse.
  table->cellForRow({0, 0})->viewWithTag(300)->setHidden(true);
  page.rows = {{"x", "y", "z"}, {"w"}};
  // Reloading several times would expose a table that makes new cells on each round instead of
  // taking back the old ones.
  for (int i = 0; i < 3; ++i) table->reloadData();
  EXPECT_EQ(shownCells(), first) << "no cell is made while enough wait for reuse";
  // Which row receives the altered cell is left open, so the hidden views are counted over all
  // rows: exactly one, neither reset nor spread to other cells.
  int hidden = 0;
  for (ui::TableViewCell* cell : shownCells()) hidden += cell->viewWithTag(300)->isHidden();
  EXPECT_EQ(hidden, 1);
  EXPECT_EQ(table->cellForRow({0, 0})->viewWithTagAs<ui::Label>(200)->text(), "x");

  // Sections and rows can become fewer on reload, and the counts must follow the new data.
  page.rows = {{"only"}};
  table->reloadData();
  EXPECT_EQ(table->numberOfSections(), 1);
  EXPECT_EQ(table->numberOfRowsInSection(0), 1);
}

TEST_F(QtUiTable, TapSelectsTheRowAndTellsTheDelegate) {
  table->tapRow({1, 0});
  EXPECT_EQ(page.selected, std::vector<ui::IndexPath>{(ui::IndexPath{1, 0})});
  EXPECT_EQ(table->indexPathForSelectedRow(), (ui::IndexPath{1, 0}));
  EXPECT_TRUE(table->cellForRow({1, 0})->isSelected());
  // Deselecting must clear both records of the selection: the table's index path and the cell's
  // own flag.
  table->deselectRow({1, 0}, true);
  EXPECT_FALSE(table->indexPathForSelectedRow().has_value());
  EXPECT_FALSE(table->cellForRow({1, 0})->isSelected());

  // Section 1 has only row 0, so row 1 is just past its end; the negative section checks the other
  // side.
  table->tapRow({1, 1});
  table->tapRow({-1, 0});
  EXPECT_EQ(page.selected.size(), 1u) << "taps outside the rows choose nothing";
  table->selectRow({0, 1}, false);
  EXPECT_EQ(page.selected.size(), 1u) << "selecting in code tells no delegate";
}

TEST_F(QtUiTable, ASwitchInACellSendsItsActionToTheTablesOwner) {
  auto* toggle = table->cellForRow({0, 2})->viewWithTagAs<ui::Switch>(400);
  ASSERT_NE(toggle, nullptr);
  // The 2 in the expected action matches the row whose cell was asked for, and "on" shows that the
  // switch was off before the click.
  click(toggle);
  EXPECT_EQ(page.actions, std::vector<std::string>{"switchValueChanged 2 on"});
}

// The label keeps two texts: text() is what was set, shownText() what is drawn. Only a single line
// without wrapping that is wider than the label is shortened.
TEST_F(QtUiViews, OneLineLabelsTooNarrowEndInAnEllipsisAndKeepTheirText) {
  const QString longTitle = "Block Third-party Cookies";
  const struct {
    const char* name;
    int width;
    bool wrap;
    QString text;
    bool elided;
  } cases[] = {
      {"fits", 400, false, longTitle, false},
      {"too narrow", 120, false, longTitle, true},
      {"wrapping labels wrap instead", 120, true, longTitle, false},
      {"several lines are drawn as given", 120, false, "first line\nsecond line", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qt::LabelWidget label;
    label.setWordWrap(c.wrap);
    label.setText(c.text);
    label.resize(c.width, 30);
    EXPECT_EQ(label.text(), c.text) << "the label's text stays whole";
    if (c.elided) {
      EXPECT_TRUE(label.shownText().endsWith(QChar(0x2026))) << label.shownText().toStdString();
      // The ellipsis counts towards the width, so the shortened text including it must still fit.
      EXPECT_LE(label.fontMetrics().horizontalAdvance(label.shownText()), c.width);
    } else {
      EXPECT_EQ(label.shownText(), c.text);
    }
  }
}

// The parent grows by 39 in width and 100 in height, shared equally among the flexible parts in
// whole pixels. Centred, 39 gives the left margin 19 and the right one 20, so x becomes 39. Over
// all three vertical parts, 100 gives 33 to the top, 34 to the height and 33 to the bottom: y 133,
// height 74.
TEST_F(QtUiViews, SubviewsFollowTheirSuperviewByTheirAutoresizingMask) {
  const struct {
    const char* name;
    unsigned mask;
    const char* described;  // the same mask as a description names it
    ui::Rect after;
  } cases[] = {
      {"fixed", 0, "", {20, 100, 200, 40}},
      {"width", ui::kFlexibleWidth, "width", {20, 100, 239, 40}},
      {"left margin", ui::kFlexibleLeftMargin, "leftMargin", {59, 100, 200, 40}},
      {"centred",
       ui::kFlexibleLeftMargin | ui::kFlexibleRightMargin,
       "leftMargin rightMargin",
       {39, 100, 200, 40}},
      {"width and height",
       ui::kFlexibleWidth | ui::kFlexibleHeight,
       "width height",
       {20, 100, 239, 140}},
      {"all of the height",
       ui::kFlexibleTopMargin | ui::kFlexibleHeight | ui::kFlexibleBottomMargin,
       "topMargin height bottomMargin",
       {20, 133, 200, 74}},
  };
  for (const auto& c : cases) {
    // Each case runs twice, with the mask set by the method and with it given as a property of the
    // widget, the way a description states it. Both must read back as the same mask.
    for (bool described : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (described ? ", described" : ", in code"));
      std::unique_ptr<ui::View> parent = platform.qtUi.makeView();
      parent->setFrame({0, 0, 375, 554});
      ui::View& child = parent->addSubview(platform.qtUi.makeView());
      child.setFrame({20, 100, 200, 40});
      if (described)
        widgetOf(&child)->setProperty("autoresizingMask", c.described);
      else
        child.setAutoresizingMask(c.mask);
      EXPECT_EQ(child.autoresizingMask(), c.mask);
      // The grandchild fills the child and is flexible both ways, so it shows that a resize is
      // passed on down the tree and not just to direct subviews.
      ui::View& grandchild = child.addSubview(platform.qtUi.makeView());
      grandchild.setFrame({0, 0, 200, 40});
      grandchild.setAutoresizingMask(ui::kFlexibleWidth | ui::kFlexibleHeight);

      parent->setFrame({0, 0, 414, 654});
      EXPECT_EQ(child.frame(), c.after);
      EXPECT_EQ(grandchild.frame(), (ui::Rect{0, 0, c.after.width, c.after.height}));
      // Shrinking back must restore the exact frame, so the uneven pixels of the first resize may
      // not add up over repeated ones.
      parent->setFrame({0, 0, 375, 554});
      EXPECT_EQ(child.frame(), (ui::Rect{20, 100, 200, 40})) << "and back";
    }
  }
}

}  // namespace
}  // namespace vantrel::testing
