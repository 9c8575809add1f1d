#pragma once

#include <memory>
#include <string>

#include "platform/host/binary_plist_objects.h"
#include "platform/value.h"

namespace vantrel {

// The fast way through a binary property list whose top is an array or a dictionary and whose
// containers form a tree, as our writers lay out their files: every array, dictionary and data
// object is referred to once at most, and an array or dictionary only by a container numbered
// before it (strings may be referred to from anywhere). Such a file has no cycle, and no array,
// dictionary or data in it is reached by two paths.
//
// isPlistTree checks the whole file in one pass over its objects in the order of their numbers,
// rather than from reference to reference (a file of two megabytes or more in parts, on several
// threads, as checkPlistTreeInParts does, where that decides it): true only when it is such a
// tree and readBinaryPlist accepts it (every object whole, no kind that Values lack, keys that
// are strings, text valid and within the budget counted per reference, no container deeper than
// kMaxNestingLevels). It checks every object, whether reached from the top or not. `layout` as
// readBinaryPlist gives it.
bool isPlistTree(const PlistObjectTable& table, BinaryPlistLayout* layout);

// The value of a file that isPlistTree accepted: its arrays and dictionaries of more than a few
// elements are made when first asked for (value_detail::LazyContainer), from `file`, which the
// value keeps; its strings refer to the file's characters where they lie.
Value readPlistTree(std::shared_ptr<const std::string> file);

}  // namespace vantrel
