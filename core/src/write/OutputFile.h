#pragma once

// Write: output files that appear under their final name only when whole.

#include "vornel/Memory.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vornel::detail {

/// An open folder that output files are created in; every name is taken relative to it, so a
/// folder renamed or replaced during a run cannot redirect the files.
class Directory {
public:
    /// Opens folder; throws Error(DestinationMissing or WriteFailed).
    explicit Directory(const std::filesystem::path& folder);
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;
    ~Directory();

    int fd() const noexcept { return fd_; }
    const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::filesystem::path path_;
    int fd_ = -1;
};

/// A file being written under a temporary identity in a folder, put in place under its final
/// name by commit() and discarded otherwise. Where the file system offers unnamed files, a
/// process killed in the middle leaves nothing; elsewhere it leaves a hidden file whose name
/// says it is unfinished.
class OutputFile {
public:
    /// Throws Error(WriteFailed) naming the final path.
    OutputFile(const Directory& folder, std::string name);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    int fd() const noexcept { return fd_; }
    /// The final path, for messages.
    const std::string& displayName() const noexcept { return display_; }
    /// Puts the file in place under its name, replacing what is there (a symbolic link is
    /// replaced, never followed). Throws Error(WriteFailed).
    void commit();

private:
    void discard() noexcept;
    /// Gives the unnamed file a name in the folder; false (errno set) when that fails.
    bool linkUnnamed(const std::string& name) const;
    /// Closes the file before it is put in place; a failed close throws Error(WriteFailed).
    void closeForCommit();

    const Directory& folder_;
    std::string name_;
    std::string display_;
    std::string temporaryName_; ///< empty while the file is unnamed
    int fd_ = -1;
    bool committed_ = false;
};

/// Buffered writes to a file descriptor; a failed write throws Error(WriteFailed) naming file.
/// The buffer is the caller's, so that a worker writing file after file reuses its memory.
class FdWriter {
public:
    FdWriter(int fd, const std::string& file, ByteBuffer& buffer);

    void put(const void* data, std::size_t length);
    /// Writes what the buffer holds.
    void flush();
    /// The bytes put so far, written or still in the buffer.
    std::uint64_t size() const noexcept { return size_; }

private:
    void writeAll(const std::uint8_t* data, std::size_t length);

    static constexpr std::size_t kBufferBytes = std::size_t{1} << 20;
    /// Bytes put at once from this many on are written where they are, not copied.
    static constexpr std::size_t kDirectBytes = std::size_t{1} << 16;
    int fd_;
    const std::string& file_;
    ByteBuffer& buffer_;
    std::uint64_t size_ = 0;
};

} // namespace vornel::detail
