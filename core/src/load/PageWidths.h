#pragma once

// Load: a page's size read from its header.

#include "load/Decoder.h"
#include "vornel/Memory.h"

#include <filesystem>

namespace vornel::detail {

/// The size a page file's header gives, read with bytes and rows as scratch memory: the start
/// of the file, or all of it when its header lies further on, as a TIFF file's directory may.
/// Throws Error naming the file, as decoding it would.
PageHeader readPageHeader(const std::filesystem::path& file, ByteBuffer& bytes, ByteBuffer& rows);

} // namespace vornel::detail
