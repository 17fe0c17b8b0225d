#pragma once

// Small pictures of the pages, decoded at reduced size off the user-interface thread.

#include <QCache>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QThreadPool>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

/// A page's small picture and the size of the page itself.
struct Thumbnail {
    QImage image;
    QSize original;
};

/// Decodes pages into thumbnails on worker threads of its own, as they are asked for, and keeps
/// the latest few. Destroying it drops what is queued and waits for the decodes under way, so no
/// work outlives it.
class ThumbnailLoader : public QObject {
    Q_OBJECT

public:
    /// The fewest thumbnails kept at once; more only while more are shown together.
    static constexpr int kMinCached = 64;

    /// Loads the pages of folder, page index i from names[i], to fit within box.
    ThumbnailLoader(std::filesystem::path folder, std::vector<std::string> names, QSize box,
                    QObject* parent = nullptr);
    ~ThumbnailLoader() override;

    /// The thumbnail of page if it is ready; otherwise nullptr, and it is queued.
    const Thumbnail* thumbnail(std::size_t page);

    /// Keeps at least count thumbnails, so that all those shown at once stay: memory follows the
    /// pictures shown, not the booklet.
    void keepAtLeast(int count);

    /// Whether any thumbnail is queued or being decoded.
    bool busy() const;

    /// Drops what is queued and waits for the decodes under way.
    void stop();

signals:
    /// The thumbnail of page is ready.
    void ready(std::size_t page);

private:
    void queue(std::size_t page);
    void store(std::size_t page, Thumbnail thumbnail);

    std::filesystem::path folder_;
    std::vector<std::string> names_;
    QSize box_;
    QCache<std::size_t, Thumbnail> cache_{kMinCached};
    QSet<std::size_t> pending_;
    QThreadPool pool_;
};

/// Decodes the page file at path into a thumbnail fitting box; a null image if it cannot.
Thumbnail decodeThumbnail(const std::filesystem::path& path, QSize box);
