/*
 * Gives the optional callbacks of a table's data source and delegate their defaults, so that an
 * implementer must supply only row counts and cells: one section, no reaction to selection,
 * uniform row height, no header or footer space.
 */
#include "platform/ui/table_view.h"

namespace vantrel::ui {

long TableViewDataSource::numberOfSections(TableView& /*tableView*/) {
  return 1;
}

void TableViewDelegate::didSelectRowAtIndexPath(TableView& /*tableView*/,
                                                const IndexPath& /*indexPath*/) {}

double TableViewDelegate::heightForRowAtIndexPath(TableView& tableView,
                                                  const IndexPath& /*indexPath*/) {
  return tableView.rowHeight();
}

double TableViewDelegate::heightForHeaderInSection(TableView& /*tableView*/, long /*section*/) {
  return 0;
}

double TableViewDelegate::heightForFooterInSection(TableView& /*tableView*/, long /*section*/) {
  return 0;
}

}  // namespace vantrel::ui
