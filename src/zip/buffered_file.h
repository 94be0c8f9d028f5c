#pragma once
// One reader's view of an archive file, read through its own 256 KiB buffer so that reads are
// few and large. Views read the file by position, so several threads may each read through
// their own view of one file. Errors are the I/O error texts.

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "common/result.h"
#include "platform/file.h"

namespace kestran::zip {

class BufferedFile {
  public:
    static constexpr std::size_t kBufferSize = 256 * 1024;

    explicit BufferedFile(std::shared_ptr<const platform::File> file) : file_(std::move(file)) {}
    BufferedFile(const BufferedFile&) = delete;
    BufferedFile& operator=(const BufferedFile&) = delete;

    Result<std::uint64_t> length() const { return file_->size(); }
    Result<void> seek(std::uint64_t offset);
    std::uint64_t position() const { return position_; }

    // The buffered bytes at the current position, refilled when empty; empty at end of file.
    Result<std::span<const std::uint8_t>> fill();
    // The same with at least `at_least` bytes (at most the buffer's size) unless the file ends.
    Result<std::span<const std::uint8_t>> fill(std::size_t at_least);
    void consume(std::size_t count);

    // Reads up to `count` bytes; fewer only at end of file.
    Result<std::size_t> read(std::uint8_t* out, std::size_t count);

  private:
    Result<std::size_t> raw_read(std::uint8_t* out, std::size_t count);

    std::shared_ptr<const platform::File> file_;
    std::uint64_t position_ = 0;       // logical position of the next byte handed out
    std::uint64_t file_position_ = 0;  // where the next read of the file starts
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::array<std::uint8_t, kBufferSize> buffer_{};
};

}  // namespace kestran::zip
