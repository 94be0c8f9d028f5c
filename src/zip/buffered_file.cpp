#include "zip/buffered_file.h"

#include <cerrno>
#include <cstring>

#include "platform/io_error.h"
#include "platform/stdio_file.h"

namespace kestran::zip {

namespace {

// One raw read; interrupted reads are repeated.
Result<std::size_t> raw_read(std::FILE* file, std::uint8_t* out, std::size_t count) {
    for (;;) {
        errno = 0;
        const std::size_t got = std::fread(out, 1, count, file);
        if (got > 0 || !std::ferror(file)) return got;
        const int error = errno;
        std::clearerr(file);
        if (error == EINTR) continue;
        return fail(io_error_text(std::error_code(error, std::generic_category())));
    }
}

}  // namespace

BufferedFile::BufferedFile(std::FILE* file) : file_(file) {}

BufferedFile::~BufferedFile() {
    if (file_ != nullptr) std::fclose(file_);
}

Result<std::uint64_t> BufferedFile::length() const {
    auto length = platform::stdio_file_length(file_);
    if (!length) return fail(last_io_error_text());
    return *length;
}

Result<void> BufferedFile::seek(std::uint64_t offset) {
    // Inside the buffer: move within it, no system call.
    const std::uint64_t buffer_start = file_position_ - end_;
    if (offset >= buffer_start && offset <= file_position_) {
        begin_ = static_cast<std::size_t>(offset - buffer_start);
        position_ = offset;
        return {};
    }
    if (platform::seek_stdio_file(file_, offset) != 0) return fail(last_io_error_text());
    std::clearerr(file_);
    file_position_ = offset;
    position_ = offset;
    begin_ = end_ = 0;
    return {};
}

Result<std::span<const std::uint8_t>> BufferedFile::fill() {
    if (begin_ == end_) {
        KESTRAN_TRY_ASSIGN(const std::size_t got, raw_read(file_, buffer_.data(), buffer_.size()));
        file_position_ += got;
        begin_ = 0;
        end_ = got;
    }
    return std::span<const std::uint8_t>(buffer_.data() + begin_, end_ - begin_);
}

void BufferedFile::consume(std::size_t count) {
    begin_ += count;
    position_ += count;
}

Result<std::size_t> BufferedFile::read(std::uint8_t* out, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        // Large reads with an empty buffer go straight to the file.
        if (begin_ == end_ && count - done >= buffer_.size()) {
            KESTRAN_TRY_ASSIGN(const std::size_t got, raw_read(file_, out + done, count - done));
            if (got == 0) break;
            file_position_ += got;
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
