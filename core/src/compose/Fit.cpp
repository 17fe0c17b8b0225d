// Compose: a page of another size scaled to fit inside the booklet's usual page.

#include "compose/Fit.h"

#include "vornel/Error.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace vornel {
namespace {

/// One source sample's part in an output sample.
struct Tap {
    int source = 0;
    double weight = 0;
};

/// The taps of every output sample, when from samples become to: the average over the source
/// interval each output sample covers when reducing, linear interpolation between the two
/// nearest source centres when enlarging, the sample itself when the length stays.
std::vector<std::vector<Tap>> tapsFor(int from, int to)
{
    auto taps = std::vector<std::vector<Tap>>(std::size_t(to));
    const double step = double(from) / to;
    for (int i = 0; i < to; ++i) {
        auto& out = taps[std::size_t(i)];
        if (from == to) {
            out.push_back({i, 1});
        } else if (from > to) {
            const double start = i * step;
            const double end = (i + 1) * step;
            for (int s = int(start); s < from && s < end; ++s) {
                const double covered = std::min(end, s + 1.0) - std::max(start, double(s));
                if (covered > 0)
                    out.push_back({s, covered / step});
            }
        } else {
            const double centre = std::clamp((i + 0.5) * step - 0.5, 0.0, double(from - 1));
            const int below = int(centre);
            const double above = centre - below;
            out.push_back({below, 1 - above});
            if (above > 0)
                out.push_back({below + 1, above});
        }
    }
    return taps;
}

std::uint8_t level(double value)
{
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

} // namespace

RgbImage fitIntoPage(const RgbImage& page, int width, int height)
{
    if (!sizeWithinLimit(width, height) || page.width <= 0 || page.height <= 0)
        throw Error(ErrorKind::PageTooLarge, {}, Cause::PixelLimit).withSize(width, height);
    if (page.width == width && page.height == height)
        return page;
    RgbImage fitted;
    fitted.width = width;
    fitted.height = height;
    fitted.pixels.assign(std::size_t(width) * std::size_t(height) * 3, 0xFF);
    const double scale = std::min(double(width) / page.width, double(height) / page.height);
    const int w = std::clamp(int(std::lround(page.width * scale)), 1, width);
    const int h = std::clamp(int(std::lround(page.height * scale)), 1, height);
    const int left = (width - w) / 2;
    const int top = (height - h) / 2;
    const auto across = tapsFor(page.width, w);
    const auto down = tapsFor(page.height, h);
    // Rows first, each output row from the few source rows it takes, so that memory holds one
    // row of the page's width and not a whole page of intermediate samples.
    std::vector<double> row(std::size_t(page.width) * 3);
    for (int y = 0; y < h; ++y) {
        std::fill(row.begin(), row.end(), 0.0);
        for (const Tap& tap : down[std::size_t(y)]) {
            const std::uint8_t* source = page.row(tap.source);
            for (std::size_t c = 0; c < row.size(); ++c)
                row[c] += source[c] * tap.weight;
        }
        std::uint8_t* out = fitted.row(top + y) + std::size_t(left) * 3;
        for (int x = 0; x < w; ++x) {
            double rgb[3] = {0, 0, 0};
            for (const Tap& tap : across[std::size_t(x)])
                for (int c = 0; c < 3; ++c)
                    rgb[c] += row[std::size_t(tap.source) * 3 + std::size_t(c)] * tap.weight;
            for (int c = 0; c < 3; ++c)
                out[std::size_t(x) * 3 + std::size_t(c)] = level(rgb[c]);
        }
    }
    return fitted;
}

namespace detail {
namespace {

/// A page decoded whole at its own size, then fitted into the usual page's size.
class FittedPage final : public PageDecoder {
public:
    FittedPage(std::unique_ptr<PageDecoder> page, PageSize size)
        : page_(std::move(page)), size_(size)
    {
    }

    PageHeader header() const override { return {size_.width, size_.height}; }
    void check() override { page_->check(); }
    bool warned() const override { return page_->warned(); }

    void decode(const RowSink& sink) override
    {
        const PageHeader own = page_->header();
        RgbImage image;
        image.width = own.width;
        image.height = own.height;
        image.pixels.resize(std::size_t(own.width) * std::size_t(own.height) * 3);
        page_->decode([&](int y, const std::uint8_t* rgb) {
            std::memcpy(image.row(y), rgb, std::size_t(own.width) * 3);
        });
        const RgbImage fitted = fitIntoPage(image, size_.width, size_.height);
        for (int y = 0; y < fitted.height; ++y)
            sink(y, fitted.row(y));
    }

private:
    std::unique_ptr<PageDecoder> page_;
    PageSize size_;
};

} // namespace

std::unique_ptr<PageDecoder> fitPage(std::unique_ptr<PageDecoder> page,
                                     std::optional<PageSize> size)
{
    if (!page || !size)
        return page;
    const PageHeader own = page->header();
    if (own.width == size->width && own.height == size->height)
        return page;
    return std::make_unique<FittedPage>(std::move(page), *size);
}

} // namespace detail
} // namespace vornel
