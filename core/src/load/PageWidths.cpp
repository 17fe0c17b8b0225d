// Load: the sizes of pages read from their headers, before a run decodes them.

#include "vornel/PageWidths.h"

#include "load/FileBytes.h"
#include "load/PageWidths.h"

namespace vornel {
namespace detail {
namespace {

/// What is read of a page file for its header, before the whole file is.
constexpr std::size_t kHeaderBytes = std::size_t{128} << 10;

} // namespace

PageHeader readPageHeader(const std::filesystem::path& file, ByteBuffer& bytes, ByteBuffer& rows)
{
    const bool whole = readFileStart(file, bytes, kHeaderBytes);
    try {
        return openPage(bytes, file.string(), rows)->header();
    } catch (const Error&) {
        if (whole)
            throw;
    }
    readFileBytes(file, bytes);
    return openPage(bytes, file.string(), rows)->header();
}

} // namespace detail

std::vector<int> readPageWidths(const std::filesystem::path& folder,
                                const std::vector<std::string>& pages)
{
    std::vector<int> widths;
    widths.reserve(pages.size());
    ByteBuffer bytes;
    ByteBuffer rows;
    for (const std::string& page : pages) {
        try {
            widths.push_back(detail::readPageHeader(folder / page, bytes, rows).width);
        } catch (const Error&) {
            widths.push_back(0);
        }
    }
    return widths;
}

} // namespace vornel
