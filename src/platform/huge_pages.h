#pragma once

#include <cstddef>

namespace vantrel {

// A huge page, where the system has them.
inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// Asks for huge pages behind the whole huge pages within [data, data + size): memory that is
// filled at once then takes one fault per huge page instead of one per 4 KiB page, a good part of
// a short-lived process's time. Only advice: where the system offers none, nothing changes.
void preferHugePages(const void* data, std::size_t size);

}  // namespace vantrel
