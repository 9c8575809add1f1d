#pragma once

#include <optional>
#include <string>

#include "platform/ui/geometry.h"
#include "platform/ui/view.h"

namespace vantrel::ui {

class TableView;

enum class CellAccessory { None, DisclosureIndicator };

// A row's view. Cells come from the table's reuse queue; their subviews come from the
// description named by the reuse identifier and are found by tag.
class TableViewCell : public View {
 public:
  virtual std::string reuseIdentifier() const = 0;
  virtual CellAccessory accessoryType() const = 0;
  virtual void setAccessoryType(CellAccessory accessory) = 0;
  virtual bool isSelected() const = 0;
};

// The table's content. The table does not own it; it must outlive the table or be unset.
class TableViewDataSource {
 public:
  virtual ~TableViewDataSource() = default;
  virtual long numberOfSections(TableView& tableView);
  virtual long numberOfRowsInSection(TableView& tableView, long section) = 0;
  // Returns a cell obtained from tableView.dequeueReusableCell() for this index path.
  virtual TableViewCell& cellForRowAtIndexPath(TableView& tableView,
                                               const IndexPath& indexPath) = 0;
};

// The table's behaviour and geometry. Not owned either. Heights are in points.
class TableViewDelegate {
 public:
  virtual ~TableViewDelegate() = default;
  virtual void didSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath);
  // Default: the table's rowHeight().
  virtual double heightForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath);
  // Defaults: 0 (no gap).
  virtual double heightForHeaderInSection(TableView& tableView, long section);
  virtual double heightForFooterInSection(TableView& tableView, long section);
};

// A scrolling list of sections of rows with reusable cells. Main queue only. The table asks its
// data source and delegate again at every reloadData() (and once when it is first shown).
class TableView : public View {
 public:
  virtual void setDataSource(TableViewDataSource* dataSource) = 0;
  virtual void setDelegate(TableViewDelegate* delegate) = 0;
  virtual void reloadData() = 0;

  // A cell for the index path: a cell of that identifier no longer shown, as its last row left
  // it, or a new one made from the description named `identifier` (an empty cell when there is
  // no such description). The table owns it.
  virtual TableViewCell& dequeueReusableCell(const std::string& identifier,
                                             const IndexPath& indexPath) = 0;
  // The cell shown for the index path, or null.
  virtual TableViewCell* cellForRow(const IndexPath& indexPath) = 0;

  // Selection marks the row; selectRow() calls no delegate. A user's tap (tapRow) selects and
  // then calls didSelectRowAtIndexPath.
  virtual void selectRow(const IndexPath& indexPath, bool animated) = 0;
  virtual void deselectRow(const IndexPath& indexPath, bool animated) = 0;
  virtual std::optional<IndexPath> indexPathForSelectedRow() const = 0;
  virtual void tapRow(const IndexPath& indexPath) = 0;

  // As last loaded from the data source.
  virtual long numberOfSections() const = 0;
  virtual long numberOfRowsInSection(long section) const = 0;
  // The row's frame in the table's content, in points; a zero rectangle when out of range.
  virtual Rect rectForRow(const IndexPath& indexPath) const = 0;

  virtual double rowHeight() const = 0;
  virtual void setRowHeight(double height) = 0;
};

}  // namespace vantrel::ui
