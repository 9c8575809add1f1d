#pragma once

#include <cstddef>

#include "platform/host/binary_plist_objects.h"

namespace vantrel {

// The check of isPlistTree (binary_plist_tree.h) in parts: the objects are split into `parts`
// runs of numbers that as many threads check at the same time, in three passes (each object by
// itself; what each container refers to; how often each was referred to), joined before it
// returns. It decides the files that our writers make, and says Unsure of any it cannot decide
// this way (one whose nesting may be too deep when counted across parts, whose top entries do
// not each hold their own run of containers, with a container that nothing refers to, too large
// for its notes), which the check of one object after the other then decides. Tree and NoTree are
// what that check would say, whatever the number of parts. Allocates only before the threads
// start. `layout` as isPlistTree gives it.
enum class TreeCheckOutcome { Tree, NoTree, Unsure };
TreeCheckOutcome checkPlistTreeInParts(const PlistObjectTable& table, BinaryPlistLayout* layout,
                                       unsigned parts);

// How many parts pay for checking a file of `size` bytes: one below two megabytes, where the
// check of one object after the other (and no thread to start) is the faster; one more per
// megabyte above, up to a few.
unsigned treeCheckPartsFor(std::size_t size);

}  // namespace vantrel
