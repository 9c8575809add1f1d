#pragma once

#include <cstddef>

#include "platform/host/binary_plist_objects.h"

namespace vantrel {

// The check of isPlistTree (binary_plist_tree.h) in parts: the objects are split into runs of
// numbers, a few for each of `threads` threads (up to a few), which check them at the same time,
// in three passes (each object by itself; what each container refers to; how often each was
// referred to), joined before it returns. It decides the files that our writers make, and says
// Unsure of any it cannot decide this way (one whose nesting may be too deep when counted across
// parts, whose top entries do not each hold their own run of containers, with a container that
// nothing refers to, too large for its notes), which the check of one object after the other then
// decides. Tree and NoTree are what that check would say, whatever the number of threads. Allocates
// only before the threads start. `layout` as isPlistTree gives it.
enum class TreeCheckOutcome { Tree, NoTree, Unsure };
TreeCheckOutcome checkPlistTreeInParts(const PlistObjectTable& table, BinaryPlistLayout* layout,
                                       unsigned threads);

// How many threads pay for checking a file of `size` bytes: one below two megabytes, where the
// check of one object after the other (and no thread to start) is the faster; one more per
// megabyte above, up to a few.
unsigned treeCheckThreadsFor(std::size_t size);

}  // namespace vantrel
