#include "Thumbnails.h"

#include <vornel/Image.h>
#include <vornel/Machine.h>

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <fstream>
#include <iterator>

namespace {

bool isJpeg(const std::string& bytes)
{
    return bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
           static_cast<unsigned char>(bytes[1]) == 0xD8 &&
           static_cast<unsigned char>(bytes[2]) == 0xFF;
}

/// A JPEG decoded straight at a fraction of its size by the decoder's own scaling.
Thumbnail scaledJpeg(const std::string& bytes, QSize box)
{
    QByteArray data = QByteArray::fromStdString(bytes);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    const QSize original = reader.size();
    if (original.isEmpty())
        return {};
    reader.setScaledSize(original.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    return {reader.read(), original};
}

/// page shrunk to size by averaging the block of pixels behind each pixel of the result.
QImage averagedDown(const vornel::RgbImage& page, QSize size)
{
    QImage image(size, QImage::Format_RGB888);
    const int width = size.width();
    std::vector<int> firstColumn(std::size_t(width) + 1);
    for (int x = 0; x <= width; ++x)
        firstColumn[std::size_t(x)] = static_cast<int>(std::int64_t(x) * page.width / width);
    std::vector<std::uint32_t> sums(std::size_t(width) * 3);
    for (int y = 0; y < size.height(); ++y) {
        const int top = static_cast<int>(std::int64_t(y) * page.height / size.height());
        const int bottom =
            std::max(top + 1, static_cast<int>(std::int64_t(y + 1) * page.height / size.height()));
        std::fill(sums.begin(), sums.end(), 0);
        for (int row = top; row < bottom; ++row) {
            const std::uint8_t* pixel = page.row(row);
            for (int x = 0; x < width; ++x) {
                const int left = firstColumn[std::size_t(x)];
                const int right = std::max(left + 1, firstColumn[std::size_t(x) + 1]);
                for (int column = left; column < right; ++column)
                    for (int channel = 0; channel < 3; ++channel)
                        sums[std::size_t(x) * 3 + channel] += pixel[column * 3 + channel];
            }
        }
        uchar* out = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const int left = firstColumn[std::size_t(x)];
            const auto count =
                std::uint32_t(std::max(left + 1, firstColumn[std::size_t(x) + 1]) - left) *
                std::uint32_t(bottom - top);
            for (int channel = 0; channel < 3; ++channel)
                out[x * 3 + channel] =
                    static_cast<uchar>(sums[std::size_t(x) * 3 + channel] / count);
        }
    }
    return image;
}

} // namespace

Thumbnail decodeThumbnail(const std::filesystem::path& path, QSize box)
{
    // The bytes are read by path as they are, so names in any encoding open.
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return {};
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    if (isJpeg(bytes))
        return scaledJpeg(bytes, box);
    // Every other page is read as a run reads it: transparency on white, any kind the engine
    // takes.
    try {
        const vornel::RgbImage page =
            vornel::decodePage({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()},
                               path.filename().string());
        const QSize original(page.width, page.height);
        return {averagedDown(page, original.scaled(box, Qt::KeepAspectRatio).expandedTo({1, 1})),
                original};
    } catch (const std::exception&) {
        return {};
    }
}

ThumbnailLoader::ThumbnailLoader(std::filesystem::path folder, std::vector<std::string> names,
                                 QSize box, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), names_(std::move(names)), box_(box)
{
    // A worker per processor the process may use: a page must be decoded whole, however small
    // its picture.
    pool_.setMaxThreadCount(int(vornel::usableThreads()));
}

ThumbnailLoader::~ThumbnailLoader()
{
    stop();
}

const Thumbnail* ThumbnailLoader::thumbnail(std::size_t page)
{
    if (const Thumbnail* ready = cache_.object(page))
        return ready;
    queue(page);
    return nullptr;
}

void ThumbnailLoader::keepAtLeast(int count)
{
    // A cache smaller than what is shown would drop pictures as the view draws them, and the
    // view would ask for them again without end.
    cache_.setMaxCost(std::max<qsizetype>(kMinCached, count));
}

bool ThumbnailLoader::busy() const
{
    return !pending_.isEmpty();
}

void ThumbnailLoader::stop()
{
    pool_.clear();
    pool_.waitForDone();
    pending_.clear();
}

void ThumbnailLoader::queue(std::size_t page)
{
    if (page >= names_.size() || pending_.contains(page))
        return;
    pending_.insert(page);
    const std::filesystem::path path = folder_ / names_[page];
    const QSize box = box_;
    pool_.start([this, page, path, box] {
        Thumbnail thumbnail = decodeThumbnail(path, box);
        // Queued to this object: dropped if it is gone, which it cannot be before the pool.
        QMetaObject::invokeMethod(
            this, [this, page, thumbnail] { store(page, thumbnail); }, Qt::QueuedConnection);
    });
}

void ThumbnailLoader::store(std::size_t page, Thumbnail thumbnail)
{
    if (!pending_.remove(page))
        return;
    cache_.insert(page, new Thumbnail(std::move(thumbnail)));
    emit ready(page);
}
