#pragma once
// A seekable file read through one 256 KiB buffer, so that reads are few and large. Errors are
// the I/O error texts.

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>

#include "common/result.h"

namespace kestran::zip {

class BufferedFile {
  public:
    static constexpr std::size_t kBufferSize = 256 * 1024;

    // Takes ownership of an open, unbuffered file.
    explicit BufferedFile(std::FILE* file);
    ~BufferedFile();
    BufferedFile(const BufferedFile&) = delete;
    BufferedFile& operator=(const BufferedFile&) = delete;

    Result<std::uint64_t> length() const;
    Result<void> seek(std::uint64_t offset);
    std::uint64_t position() const { return position_; }

    // The buffered bytes at the current position, refilled when empty; empty at end of file.
    Result<std::span<const std::uint8_t>> fill();
    void consume(std::size_t count);

    // Reads up to `count` bytes; fewer only at end of file.
    Result<std::size_t> read(std::uint8_t* out, std::size_t count);

  private:
    std::FILE* file_;
    std::uint64_t position_ = 0;       // logical position of the next byte handed out
    std::uint64_t file_position_ = 0;  // where the underlying file stands
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::array<std::uint8_t, kBufferSize> buffer_{};
};

}  // namespace kestran::zip
