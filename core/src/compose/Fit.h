#pragma once

// Compose: a page of another size scaled to fit inside the booklet's usual page.

#include "load/Decoder.h"
#include "vornel/Spread.h"

#include <memory>
#include <optional>

namespace vornel::detail {

/// page as it is where size is nullopt or its own; otherwise a decoder of the size given whose
/// rows are the page decoded whole and then fitted into it by fitIntoPage.
std::unique_ptr<PageDecoder> fitPage(std::unique_ptr<PageDecoder> page,
                                     std::optional<PageSize> size);

} // namespace vornel::detail
