/*
 * Makes and displays the title-and-detail entries of tables in which the section number alone
 * picks the entry.
 */
#include "pages/entry_table.h"

#include "platform/ui/controls.h"

namespace vantrel::entry_table {

namespace {

// A missing key or a value that is not a string gives an empty text.
std::string textOf(const Value& entry, const char* key) {
  const std::optional<std::string_view> text = entry[key].asString();
  return std::string(text.value_or(""));
}

}  // namespace

Value entry(std::string title, std::string detail) {
  return Dictionary{{"title", std::move(title)}, {"detail", std::move(detail)}};
}

ui::TableViewCell& cell(ui::TableView& tableView, const char* identifier,
                        const ui::IndexPath& indexPath, const Array& entries) {
  ui::TableViewCell& cell = tableView.dequeueReusableCell(identifier, indexPath);
  // With two entries, section 2 gives a null value. The labels are then still set, to empty texts,
  // so a reused cell does not keep its former ones.
  const Value shown = indexPath.section >= 0 && std::size_t(indexPath.section) < entries.size()
                          ? entries[std::size_t(indexPath.section)]
                          : Value();
  if (auto* title = cell.viewWithTagAs<ui::Label>(100)) title->setText(textOf(shown, "title"));
  if (auto* detail = cell.viewWithTagAs<ui::Label>(200)) detail->setText(textOf(shown, "detail"));
  return cell;
}

}  // namespace vantrel::entry_table
