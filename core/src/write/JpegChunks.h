#pragma once

// Write: memory for the bytes of JPEG bands, kept by a worker from spread to spread.

#include "vornel/Memory.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace vornel::detail {

/// Memory for the bytes of JPEG bands: chunks cut from blocks of whole huge pages, given back
/// once a band is written and kept from spread to spread, so that a spread touches little more
/// memory than its JPEG's bytes however many bands it is encoded in.
class JpegChunkPool {
public:
    static constexpr std::size_t kChunk = std::size_t{64} << 10;

    /// A chunk of kChunk bytes; throws std::bad_alloc.
    std::uint8_t* take()
    {
        std::lock_guard lock(mutex_);
        if (free_.empty()) {
            Block block(static_cast<std::uint8_t*>(allocateLarge(kBlock)), LargeRelease{kBlock});
            // Room for every chunk there is, so that giving chunks back never allocates.
            free_.reserve((blocks_.size() + 1) * kChunksPerBlock);
            blocks_.reserve(blocks_.size() + 1);
            for (std::size_t k = kChunksPerBlock; k-- > 0;)
                free_.push_back(block.get() + k * kChunk);
            blocks_.push_back(std::move(block));
        }
        std::uint8_t* chunk = free_.back();
        free_.pop_back();
        return chunk;
    }

    void give(std::span<std::uint8_t* const> chunks) noexcept
    {
        std::lock_guard lock(mutex_);
        free_.insert(free_.end(), chunks.begin(), chunks.end());
    }

private:
    static constexpr std::size_t kBlock = kHugePage;
    static constexpr std::size_t kChunksPerBlock = kBlock / kChunk;
    using Block = std::unique_ptr<std::uint8_t[], LargeRelease>;

    std::mutex mutex_;
    std::vector<Block> blocks_;
    std::vector<std::uint8_t*> free_;
};

/// The bytes of one JPEG band: whole chunks of a pool, the last one filled to lastUsed; the
/// chunks go back to the pool when the band is cleared or destroyed.
class JpegBandBytes {
public:
    explicit JpegBandBytes(JpegChunkPool& pool) : pool_(&pool) {}
    JpegBandBytes(JpegBandBytes&& other) noexcept
        : pool_(other.pool_), chunks_(std::move(other.chunks_)), lastUsed_(other.lastUsed_)
    {
        other.chunks_.clear();
    }
    JpegBandBytes& operator=(JpegBandBytes&&) = delete;
    ~JpegBandBytes() { clear(); }

    /// One more chunk at the end; throws std::bad_alloc.
    std::uint8_t* grow()
    {
        // The place first, so that a chunk taken from the pool is never lost.
        chunks_.push_back(nullptr);
        try {
            chunks_.back() = pool_->take();
        } catch (...) {
            chunks_.pop_back();
            throw;
        }
        lastUsed_ = 0;
        return chunks_.back();
    }
    void setLastUsed(std::size_t used) noexcept { lastUsed_ = used; }

    /// The bytes, chunk by chunk.
    std::vector<std::span<std::uint8_t>> spans() const
    {
        std::vector<std::span<std::uint8_t>> spans;
        for (std::size_t k = 0; k < chunks_.size(); ++k)
            spans.emplace_back(chunks_[k],
                               k + 1 < chunks_.size() ? JpegChunkPool::kChunk : lastUsed_);
        return spans;
    }

    void clear() noexcept
    {
        pool_->give(chunks_);
        chunks_.clear();
    }

private:
    JpegChunkPool* pool_;
    std::vector<std::uint8_t*> chunks_;
    std::size_t lastUsed_ = 0;
};

} // namespace vornel::detail
