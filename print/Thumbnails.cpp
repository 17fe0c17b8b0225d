#include "Thumbnails.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <algorithm>
#include <fstream>
#include <iterator>

Thumbnail decodeThumbnail(const std::filesystem::path& path, QSize box)
{
    // The bytes are read by path as they are, so names in any encoding open.
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return {};
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    QByteArray data = QByteArray::fromStdString(bytes);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize original = reader.size();
    if (original.isEmpty())
        return {};
    // A scaled size lets the JPEG decoder decode at a fraction of the size.
    reader.setScaledSize(original.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    return {reader.read(), original};
}

ThumbnailLoader::ThumbnailLoader(std::filesystem::path folder, std::vector<std::string> names,
                                 QSize box, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), names_(std::move(names)), box_(box)
{
    // One worker: the thumbnails are small, and the machine is shared with the window.
    pool_.setMaxThreadCount(1);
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
