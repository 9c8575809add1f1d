#pragma once

#include <string>

#include "platform/ui/table_view.h"
#include "platform/value.h"

namespace vantrel::entry_table {

// The secondary pages whose table lists entries, one a section with one row: an entry is a
// {"title", "detail"} dictionary, shown in the cell's labels tagged 100 and 200.

Value entry(std::string title, std::string detail);

// The reused cell for `indexPath`, showing its section's entry (empty texts outside the list).
ui::TableViewCell& cell(ui::TableView& tableView, const char* identifier,
                        const ui::IndexPath& indexPath, const Array& entries);

}  // namespace vantrel::entry_table
