/*
 * Declares the Qt side of a table: a scrolling widget with a canvas, the row widgets, and the two
 * adapters that present them as ui::TableView and ui::TableViewCell. The adapters hold their
 * widgets through QPointer, so a widget that Qt has deleted reads as null instead of dangling. The
 * selected look of a row lives in its CellWidget while the table adapter keeps the selected index
 * path, so a change of selection has to reach both. The table adapter also keeps the row geometry,
 * the section counts and the cells by reuse identifier.
 */
#pragma once

#include <map>
#include <optional>
#include <vector>

#include "platform/host/qt/view_impl.h"
#include "platform/host/qt/widgets.h"
#include "platform/ui/table_view.h"

namespace vantrel::qt {

class QtTableView;

// A table ("TableView" in descriptions, a promoted QWidget without children): rows stacked on
// a canvas that the wheel scrolls, with the section headers and footers as gaps in the table's
// background.
class TableWidget : public QFrame {
 public:
  explicit TableWidget(QWidget* parent = nullptr);
  QWidget* canvas() const { return canvas_; }
  // Moves the canvas so that the content from `offset` down shows (clamped).
  void scrollTo(int offset);
  int offset() const { return offset_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  QWidget* canvas_;
  int offset_ = 0;
};

// A row's widget: white, grey while selected, with a separator and the disclosure indicator.
class CellWidget : public PlainWidget {
 public:
  explicit CellWidget(QWidget* parent) : PlainWidget(parent) {}
  bool selected = false;
  ui::CellAccessory accessory = ui::CellAccessory::None;
  bool separator = true;
  QWidget* content = nullptr;
  std::function<void()> onTap;
  void layoutContent();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool pressed_ = false;
};

class QtTableViewCell : public ViewImpl<ui::TableViewCell> {
 public:
  // `widget` must not be null: the ViewBase constructor attaches an anchor to it and reads its
  // parent straight away. The identifier is fixed for the cell's lifetime, as there is no setter
  // for it.
  QtTableViewCell(QtUi& ui, CellWidget* widget, std::string identifier)
      : ViewImpl(ui, widget), widget_(widget), identifier_(std::move(identifier)) {}
  std::string reuseIdentifier() const override { return identifier_; }
  ui::CellAccessory accessoryType() const override;
  void setAccessoryType(ui::CellAccessory accessory) override;
  // The flag is read from the widget, so a cell whose widget is gone counts as unselected.
  bool isSelected() const override { return widget_ && widget_->selected; }
  void setSelected(bool selected);
  CellWidget* cellWidget() const { return widget_; }
  std::string describe() const override;
  std::optional<ui::IndexPath> indexPath;

 private:
  QPointer<CellWidget> widget_;
  std::string identifier_;
};

class QtTableView : public ViewImpl<ui::TableView> {
 public:
  QtTableView(QtUi& ui, TableWidget* widget);

  void setDataSource(ui::TableViewDataSource* dataSource) override;
  void setDelegate(ui::TableViewDelegate* delegate) override;
  void reloadData() override;
  ui::TableViewCell& dequeueReusableCell(const std::string& identifier,
                                         const ui::IndexPath& indexPath) override;
  ui::TableViewCell* cellForRow(const ui::IndexPath& indexPath) override;
  void selectRow(const ui::IndexPath& indexPath, bool animated) override;
  void deselectRow(const ui::IndexPath& indexPath, bool animated) override;
  // Returns the stored path as it is, without loading rows; empty means that no row is selected.
  std::optional<ui::IndexPath> indexPathForSelectedRow() const override { return selected_; }
  void tapRow(const ui::IndexPath& indexPath) override;
  long numberOfSections() const override;
  long numberOfRowsInSection(long section) const override;
  ui::Rect rectForRow(const ui::IndexPath& indexPath) const override;
  double rowHeight() const override { return rowHeight_; }
  void setRowHeight(double height) override;
  QWidget* contentWidget() override;
  std::string describe() const override;

  // Loads the rows the first time they are needed (when shown, or when asked).
  void ensureLoaded();
  void layoutRows();

 private:
  struct Row {
    ui::IndexPath indexPath;
    // May turn null while the row entry stays, so check it before use; y and height remain
    // readable without it.
    QPointer<CellWidget> cell;
    double y;
    double height;
  };
  QtTableViewCell* adapterOf(const ui::IndexPath& indexPath) const;

  QPointer<TableWidget> table_;
  // Plain pointers that the table does not own: they do not turn null when the object behind them
  // is destroyed.
  ui::TableViewDataSource* dataSource_ = nullptr;
  ui::TableViewDelegate* delegate_ = nullptr;
  bool loaded_ = false;
  bool loading_ = false;
  double rowHeight_ = 44;
  std::vector<long> rowCounts_;
  std::vector<Row> rows_;
  double contentHeight_ = 0;
  // Cells grouped by reuse identifier. An entry can have become null since it was stored, so
  // taking one out needs a check.
  std::map<std::string, std::vector<QPointer<CellWidget>>> reusable_;
  std::vector<QPointer<CellWidget>> dequeued_;
  std::optional<ui::IndexPath> selected_;
};

}  // namespace vantrel::qt
