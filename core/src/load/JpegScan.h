#pragma once

// Load: the Huffman-coded data of a sequential JPEG, read through without making a pixel.

#include <cstdio>
#include <jpeglib.h>

namespace vornel::detail {

/// Whether the one scan of a sequential, Huffman-coded 8-bit JPEG, whose header info has read
/// from memory, decodes cleanly: every code found in its table, no bit taken from past a
/// marker, each restart marker where it belongs and numbered in turn, and the end-of-image
/// marker right after the last unit. True only where libjpeg decodes the file, into the colours
/// info asks for, without a warning; false wherever that is not certain (several scans, bytes
/// between the data and a marker, a table libjpeg refuses), leaving the verdict to libjpeg.
bool scanDecodesCleanly(const jpeg_decompress_struct& info);

} // namespace vornel::detail
