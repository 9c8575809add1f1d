#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::testing {

// What the browser's content-blocker compiler would reject in a rule list: the top level must be
// an array of rules, each {"trigger": {...}, "action": {...}} with only the fields and values of
// the format, and every url-filter in the regular-expression subset it compiles. Empty when the
// list is acceptable.
std::vector<std::string> ruleListProblems(std::string_view jsonText);

// Why a url-filter pattern is outside the supported subset (. * + ? [] ^ $ () and escapes of
// punctuation, ASCII only, ^ only first, $ only last), or nothing when it is inside.
std::optional<std::string> urlFilterProblem(std::string_view pattern);

}  // namespace vantrel::testing
