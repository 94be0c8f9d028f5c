/*
 * Serves reads and seeks from a buffer that mirrors the file bytes just before file_position_. The
 * bytes from begin_ to end_ are still unread, so between calls position_ equals file_position_ -
 * (end_ - begin_), and seek depends on that to find a target inside the buffer. fill hands out the
 * unread bytes in place, and consume marks them as taken.
 */
#include "zip/buffered_file.h"

#include <algorithm>
#include <cstring>

namespace kestran::zip {

// Leaves begin_ and end_ alone; the caller must adjust them to match the moved file_position_.
Result<std::size_t> BufferedFile::raw_read(std::uint8_t* out, std::size_t count) {
    KESTRAN_TRY_ASSIGN(const std::size_t got,
                       file_->read_at(reinterpret_cast<char*>(out), count, file_position_));
    file_position_ += got;
    return got;
}

Result<void> BufferedFile::seek(std::uint64_t offset) {
    // Inside the buffer: move within it, no system call.
    const std::uint64_t buffer_start = file_position_ - end_;
    if (offset >= buffer_start && offset <= file_position_) {
        // With file_position_ 1000 and end_ 400 the buffer starts at 600, so offset 700 gives
        // begin_ 100. Offset 1000 leaves nothing unread, and the next fill reads on from there.
        begin_ = static_cast<std::size_t>(offset - buffer_start);
        position_ = offset;
        return {};
    }
    file_position_ = offset;
    position_ = offset;
    begin_ = end_ = 0;
    return {};
}

Result<std::span<const std::uint8_t>> BufferedFile::fill() {
    if (begin_ == end_) {
        KESTRAN_TRY_ASSIGN(const std::size_t got, raw_read(buffer_.data(), buffer_.size()));
        begin_ = 0;
        end_ = got;
    }
    return std::span<const std::uint8_t>(buffer_.data() + begin_, end_ - begin_);
}

Result<std::span<const std::uint8_t>> BufferedFile::fill(std::size_t at_least) {
    at_least = std::min(at_least, buffer_.size());
    if (end_ - begin_ < at_least) {
        // What is left moves to the front, and the file fills the rest behind it.
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
        // One read may bring fewer bytes than asked for, so it repeats until there are enough or
        // the file ends.
        while (end_ < at_least) {
            KESTRAN_TRY_ASSIGN(const std::size_t got,
                               raw_read(buffer_.data() + end_, buffer_.size() - end_));
            if (got == 0) break;
            end_ += got;
        }
    }
    return std::span<const std::uint8_t>(buffer_.data() + begin_, end_ - begin_);
}

// `count` must not exceed the span fill gave, or begin_ would pass end_.
void BufferedFile::consume(std::size_t count) {
    begin_ += count;
    position_ += count;
}

Result<std::size_t> BufferedFile::read(std::uint8_t* out, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        // Large reads with an empty buffer go straight to the file.
        if (begin_ == end_ && count - done >= buffer_.size()) {
            KESTRAN_TRY_ASSIGN(const std::size_t got, raw_read(out + done, count - done));
            // The buffer no longer lies just before the file's position.
            begin_ = end_ = 0;
            if (got == 0) break;
            position_ += got;
            done += got;
            continue;
        }
        KESTRAN_TRY_ASSIGN(auto span, fill());
        if (span.empty()) break;
        const std::size_t take = std::min(span.size(), count - done);
        std::memcpy(out + done, span.data(), take);
        consume(take);
        done += take;
    }
    return done;
}

}  // namespace kestran::zip
