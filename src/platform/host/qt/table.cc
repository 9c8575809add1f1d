/*
 * Shows a table as real cell widgets on a canvas that is moved up by the scroll offset inside the
 * table's frame. reloadData() asks the data source for counts and cells and fills the list of
 * rows, then layoutRows() turns heights into positions. The first load waits until the table is
 * shown or asked about its rows. A load builds cells for rows outside the visible part too, and
 * cells of the previous load are reused by identifier. A tap travels from the cell widget through
 * onTap to tapRow(), which selects the row before the delegate hears of it.
 */
#include "platform/host/qt/table.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>

#include "platform/host/qt/qt_ui.h"

namespace vantrel::qt {

namespace {

// Strip at the right edge that the content leaves free for the arrow. In a cell 375 wide the
// content gets 342 and the arrow is drawn from 351 to 358.
constexpr int kDisclosureWidth = 33;
const QColor kGroupedBackground(239, 239, 244);

// Null when the widget's view is not a table cell, so callers test the result.
QtTableViewCell* cellAdapter(const QWidget* widget) {
  return dynamic_cast<QtTableViewCell*>(baseOf(widget));
}

}  // namespace

TableWidget::TableWidget(QWidget* parent) : QFrame(parent), canvas_(new QWidget(this)) {
  setFrameShape(QFrame::NoFrame);
}

// Keeps the offset between 0 and the part of the canvas that does not fit: with a canvas of 1000
// in a table of 600, 500 becomes 400. The inner max keeps the upper bound from going below 0 when
// the content is short, as std::clamp requires.
void TableWidget::scrollTo(int offset) {
  offset_ = std::clamp(offset, 0, std::max(0, canvas_->height() - height()));
  canvas_->move(0, -offset_);
}

// Loading at the first show leaves time to set the data source and delegate after the table is
// made.
void TableWidget::showEvent(QShowEvent* event) {
  QFrame::showEvent(event);
  if (auto* table = dynamic_cast<QtTableView*>(baseOf(this))) table->ensureLoaded();
}

// A new size changes the rows' width and the scroll range, but needs no new cells, so only the
// layout is redone.
void TableWidget::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  if (auto* table = dynamic_cast<QtTableView*>(baseOf(this))) table->layoutRows();
}

void TableWidget::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const ViewAnchor* anchor = anchorOf(this);
  painter.fillRect(rect(), anchor && anchor->style.background ? toQColor(*anchor->style.background)
                                                              : kGroupedBackground);
}

// A usual wheel notch reports 120, which scrolls by 60. Turning the wheel away from the user gives
// a positive delta and moves towards the top.
void TableWidget::wheelEvent(QWheelEvent* event) {
  scrollTo(offset_ - event->angleDelta().y() / 2);
  event->accept();
}

void CellWidget::layoutContent() {
  if (!content) return;
  const int right = accessory == ui::CellAccessory::DisclosureIndicator ? kDisclosureWidth : 0;
  content->setGeometry(0, 0, std::max(0, width() - right), height());
}

void CellWidget::resizeEvent(QResizeEvent* event) {
  PlainWidget::resizeEvent(event);
  layoutContent();
}

void CellWidget::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const ViewAnchor* anchor = anchorOf(this);
  QColor background =
      anchor && anchor->style.background ? toQColor(*anchor->style.background) : QColor(Qt::white);
  // The highlight replaces even a background colour set on the cell.
  if (selected || pressed_) background = QColor(217, 217, 217);
  painter.fillRect(rect(), background);
  if (accessory == ui::CellAccessory::DisclosureIndicator) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(199, 199, 204), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const double x = width() - 20;
    const double y = height() / 2.0;
    painter.drawPolyline(
        QPolygonF({QPointF(x - 4, y - 7), QPointF(x + 3, y), QPointF(x - 4, y + 7)}));
  }
  if (separator)
    painter.fillRect(QRectF(15, height() - 0.5, width() - 15, 0.5), QColor(200, 199, 204));
}

// Accepting the press makes Qt send the release to this cell too, even if the pointer has left it
// by then.
void CellWidget::mousePressEvent(QMouseEvent* event) {
  pressed_ = true;
  update();
  event->accept();
}

// Letting go outside the cell cancels the tap. onTap comes last because its handler may reload the
// table and take this cell out of its row.
void CellWidget::mouseReleaseEvent(QMouseEvent* event) {
  const bool inside = rect().contains(event->position().toPoint());
  pressed_ = false;
  update();
  if (inside && onTap) onTap();
}

ui::CellAccessory QtTableViewCell::accessoryType() const {
  return widget_ ? widget_->accessory : ui::CellAccessory::None;
}

void QtTableViewCell::setAccessoryType(ui::CellAccessory accessory) {
  if (!widget_) return;
  widget_->accessory = accessory;
  // The accessory decides how much width the content may use, so a repaint alone is not enough.
  widget_->layoutContent();
  widget_->update();
}

// Changes only the look of the cell; which row is selected is kept by the table.
void QtTableViewCell::setSelected(bool selected) {
  if (!widget_) return;
  widget_->selected = selected;
  widget_->update();
}

// For example "Cell Song 0,2 disclosure selected". A cell waiting for reuse has no index path and
// prints none.
std::string QtTableViewCell::describe() const {
  std::string text = "Cell " + identifier_;
  if (indexPath)
    text += " " + std::to_string(indexPath->section) + "," + std::to_string(indexPath->row);
  if (accessoryType() == ui::CellAccessory::DisclosureIndicator) text += " disclosure";
  if (isSelected()) text += " selected";
  return text;
}

QtTableView::QtTableView(QtUi& ui, TableWidget* widget) : ViewImpl(ui, widget), table_(widget) {}

// Gives the canvas and not the table's frame, since the canvas is what scrollTo() moves.
QWidget* QtTableView::contentWidget() {
  return table_ ? table_->canvas() : nullptr;
}

void QtTableView::setDataSource(ui::TableViewDataSource* dataSource) {
  dataSource_ = dataSource;
}

void QtTableView::setDelegate(ui::TableViewDelegate* delegate) {
  delegate_ = delegate;
}

// Heights are stored per row during a load, so a change after it needs a reload. The value counts
// only while there is no delegate.
void QtTableView::setRowHeight(double height) {
  rowHeight_ = std::max(0.0, height);
  if (loaded_) reloadData();
}

void QtTableView::ensureLoaded() {
  if (!loaded_) reloadData();
}

void QtTableView::reloadData() {
  // A table whose page is gone (or a data source asking for a reload while it fills cells) does
  // not ask its data source again.
  if (!table_ || token().expired() || loading_) return;
  // Both flags are set before the data source is called: if it asks the table about its rows while
  // filling a cell, ensureLoaded() then finds nothing to do and the load does not start again
  // inside itself.
  loading_ = true;
  loaded_ = true;
  // The old cells go back to their reuse queues before the data source runs, so the new rows can
  // take them. Clearing the index path also makes a tap on a waiting cell do nothing.
  for (Row& row : rows_) {
    if (!row.cell) continue;
    row.cell->hide();
    if (QtTableViewCell* adapter = cellAdapter(row.cell)) {
      adapter->indexPath.reset();
      reusable_[adapter->reuseIdentifier()].push_back(row.cell);
    }
  }
  rows_.clear();
  rowCounts_.clear();
  if (dataSource_) {
    const long sections = std::max(0L, dataSource_->numberOfSections(*this));
    for (long section = 0; section < sections; ++section) {
      const long count = std::max(0L, dataSource_->numberOfRowsInSection(*this, section));
      rowCounts_.push_back(count);
      for (long row = 0; row < count; ++row) {
        const ui::IndexPath indexPath{section, row};
        // Collects the cells handed out for this one row. If the data source dequeues two and
        // returns the second, the first is found here and queued again.
        dequeued_.clear();
        ui::TableViewCell& cell = dataSource_->cellForRowAtIndexPath(*this, indexPath);
        auto* adapter = dynamic_cast<QtTableViewCell*>(&cell);
        // Cells dequeued and not returned go back to their queue.
        for (const QPointer<CellWidget>& spare : dequeued_) {
          if (!spare || (adapter && spare == adapter->cellWidget())) continue;
          if (QtTableViewCell* spareAdapter = cellAdapter(spare))
            reusable_[spareAdapter->reuseIdentifier()].push_back(spare);
        }
        dequeued_.clear();
        const double height =
            delegate_ ? delegate_->heightForRowAtIndexPath(*this, indexPath) : rowHeight_;
        // A cell of another class leaves the row without a widget, but the row keeps its place and
        // height.
        rows_.push_back({indexPath, adapter ? adapter->cellWidget() : nullptr, 0, height});
        if (adapter) {
          adapter->indexPath = indexPath;
          // Also called with false, because a reused cell may still carry the highlight of its
          // earlier row.
          adapter->setSelected(selected_ && *selected_ == indexPath);
        }
      }
    }
  }
  // The selection survives a reload as long as its position exists. With row 4 selected and only 3
  // rows left in that section, it is dropped.
  if (selected_ && (selected_->section >= long(rowCounts_.size()) ||
                    selected_->row >= rowCounts_[selected_->section]))
    selected_.reset();
  loading_ = false;
  layoutRows();
}

// Stacks header, rows and footer of each section from the top. One running index goes through the
// rows, which relies on reloadData() having stored them section by section in the numbers it
// counted.
void QtTableView::layoutRows() {
  if (!table_) return;
  const int width = table_->width();
  double y = 0;
  std::size_t next = 0;
  for (long section = 0; section < long(rowCounts_.size()); ++section) {
    y += delegate_ ? std::max(0.0, delegate_->heightForHeaderInSection(*this, section)) : 0;
    for (long row = 0; row < rowCounts_[section]; ++row, ++next) {
      Row& entry = rows_[next];
      entry.y = y;
      if (entry.cell) {
        entry.cell->separator = row + 1 < rowCounts_[section];
        // The sum stays fractional and is rounded only for the widget, so errors do not add up:
        // rows of 43.5 start at 0, 44 and 87.
        entry.cell->setGeometry(0, int(std::lround(y)), width, int(std::lround(entry.height)));
        entry.cell->show();
        entry.cell->raise();
      }
      y += entry.height;
    }
    y += delegate_ ? std::max(0.0, delegate_->heightForFooterInSection(*this, section)) : 0;
  }
  contentHeight_ = y;
  // The canvas is at least as tall as the table, so short content cannot scroll. Scrolling to the
  // present offset afterwards pulls it back into range if the content has shrunk.
  table_->canvas()->resize(width, std::max(int(std::lround(y)), table_->height()));
  table_->scrollTo(table_->offset());
}

// Takes the most recently queued cell for the identifier, passing over cells destroyed meanwhile,
// and builds a new one when none is left. The cell is noted as dequeued either way; reloadData()
// gives it its index path later.
ui::TableViewCell& QtTableView::dequeueReusableCell(const std::string& identifier,
                                                    const ui::IndexPath& /*indexPath*/) {
  auto& queue = reusable_[identifier];
  while (!queue.empty()) {
    QPointer<CellWidget> cell = queue.back();
    queue.pop_back();
    if (QtTableViewCell* adapter = cell ? cellAdapter(cell) : nullptr) {
      dequeued_.push_back(cell);
      return *adapter;
    }
  }
  auto* widget = new CellWidget(table_->canvas());
  widget->hide();
  auto* adapter = new QtTableViewCell(ViewBase::ui(), widget, identifier);
  adapter->belongToTree();
  // The identifier is also the name of the cell's layout description. Without such a description
  // the cell stays empty but usable.
  std::unique_ptr<ui::View> content =
      ViewBase::ui().loadDescription(identifier, descriptionOwner.get());
  if (content) {
    // The content's widget is taken before the view is moved into the cell, since the pointer is
    // empty after that.
    auto* base = dynamic_cast<ViewBase*>(content.get());
    widget->content = base->widget();
    adapter->addSubview(std::move(content));
    widget->layoutContent();
  }
  QPointer<CellWidget> guard(widget);
  // The row is read from the cell at the time of the tap, not captured, because the same cell
  // serves other rows after a reload. The token and the guard stop the call when the table or the
  // cell is gone.
  widget->onTap = [this, guard, alive = std::weak_ptr<const void>(token())] {
    if (alive.expired() || !guard) return;
    if (QtTableViewCell* tapped = cellAdapter(guard); tapped && tapped->indexPath)
      tapRow(*tapped->indexPath);
  };
  dequeued_.push_back(widget);
  return *adapter;
}

QtTableViewCell* QtTableView::adapterOf(const ui::IndexPath& indexPath) const {
  for (const Row& row : rows_)
    if (row.indexPath == indexPath && row.cell) return cellAdapter(row.cell);
  return nullptr;
}

ui::TableViewCell* QtTableView::cellForRow(const ui::IndexPath& indexPath) {
  ensureLoaded();
  return adapterOf(indexPath);
}

// Moves the highlight without telling the delegate. The section is checked before it is used as an
// index, and a position out of range leaves the old selection alone.
void QtTableView::selectRow(const ui::IndexPath& indexPath, bool /*animated*/) {
  ensureLoaded();
  if (indexPath.section < 0 || indexPath.section >= long(rowCounts_.size()) || indexPath.row < 0 ||
      indexPath.row >= rowCounts_[indexPath.section])
    return;
  if (selected_)
    if (QtTableViewCell* old = adapterOf(*selected_)) old->setSelected(false);
  selected_ = indexPath;
  if (QtTableViewCell* cell = adapterOf(indexPath)) cell->setSelected(true);
}

// Ignores a row other than the selected one, so a late call cannot clear a newer selection.
void QtTableView::deselectRow(const ui::IndexPath& indexPath, bool /*animated*/) {
  if (!selected_ || !(*selected_ == indexPath)) return;
  if (QtTableViewCell* cell = adapterOf(indexPath)) cell->setSelected(false);
  selected_.reset();
}

void QtTableView::tapRow(const ui::IndexPath& indexPath) {
  ensureLoaded();
  // The range is checked here as well because selectRow() gives no sign of a refusal, and the
  // delegate must not be told of a row that does not exist.
  if (indexPath.section < 0 || indexPath.section >= long(rowCounts_.size()) || indexPath.row < 0 ||
      indexPath.row >= rowCounts_[indexPath.section])
    return;
  selectRow(indexPath, false);
  if (delegate_) delegate_->didSelectRowAtIndexPath(*this, indexPath);
}

long QtTableView::numberOfSections() const {
  // The first question may trigger the load, which changes the table, hence the cast in a const
  // method.
  const_cast<QtTableView*>(this)->ensureLoaded();
  return long(rowCounts_.size());
}

long QtTableView::numberOfRowsInSection(long section) const {
  const_cast<QtTableView*>(this)->ensureLoaded();
  return section >= 0 && section < long(rowCounts_.size()) ? rowCounts_[section] : 0;
}

// The position is on the canvas, so the scroll offset is not subtracted. An unknown row gives an
// empty rectangle.
ui::Rect QtTableView::rectForRow(const ui::IndexPath& indexPath) const {
  const_cast<QtTableView*>(this)->ensureLoaded();
  for (const Row& row : rows_)
    if (row.indexPath == indexPath)
      return {0, row.y, double(table_ ? table_->width() : 0), row.height};
  return {};
}

// Does not trigger a load and prints the counts as they stand: two sections of 3 and 1 rows give
// "TableView sections=2 rows=3,1".
std::string QtTableView::describe() const {
  std::string text = "TableView sections=" + std::to_string(rowCounts_.size()) + " rows=";
  for (std::size_t i = 0; i < rowCounts_.size(); ++i)
    text += (i ? "," : "") + std::to_string(rowCounts_[i]);
  return text;
}

}  // namespace vantrel::qt
