#pragma once

// Shared: large buffers backed by huge pages where the system offers them.

#include <cstddef>

namespace vornel::detail {

/// Asks the system to back the whole 2 MiB pieces of a large buffer not yet written with huge
/// pages. A fresh buffer is otherwise given memory 4 KiB at a time, one fault each, which on
/// virtual machines costs more than filling the buffer; a spread and its two pages fault some
/// 26 000 times, and with huge pages about 60 times. Small buffers, and systems without
/// transparent huge pages, are left as they are.
void preferHugePages(void* data, std::size_t bytes) noexcept;

} // namespace vornel::detail
