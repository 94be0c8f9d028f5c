#pragma once
// Streaming decoders of the compression methods, each pulling its compressed bytes from the
// entry's slice of the archive and keeping bounded state.

#include <cstdint>
#include <memory>
#include <span>

#include "common/result.h"
#include "zip/buffered_file.h"

namespace kestran::zip {

// The compressed bytes of one entry: a window of the archive file.
class CompressedInput {
  public:
    CompressedInput(BufferedFile& file, std::uint64_t length) : file_(file), remaining_(length) {}

    // Empty at the end of the entry's data (or of the file).
    Result<std::span<const std::uint8_t>> fill() {
        if (remaining_ == 0) return std::span<const std::uint8_t>();
        KESTRAN_TRY_ASSIGN(auto span, file_.fill());
        if (span.size() > remaining_) span = span.first(static_cast<std::size_t>(remaining_));
        return span;
    }
    // At least `at_least` of the entry's next bytes unless it ends, consuming none.
    Result<std::span<const std::uint8_t>> peek(std::size_t at_least) {
        if (remaining_ == 0) return std::span<const std::uint8_t>();
        KESTRAN_TRY_ASSIGN(auto span, file_.fill(at_least));
        if (span.size() > remaining_) span = span.first(static_cast<std::size_t>(remaining_));
        return span;
    }
    void consume(std::size_t count) {
        file_.consume(count);
        remaining_ -= count;
    }
    std::uint64_t remaining() const { return remaining_; }

  private:
    BufferedFile& file_;
    std::uint64_t remaining_;
};

class Decoder {
  public:
    virtual ~Decoder() = default;
    // Up to `count` decoded bytes; 0 once the stream has ended.
    virtual Result<std::size_t> read(CompressedInput& input, std::uint8_t* out,
                                     std::size_t count) = 0;
};

inline constexpr std::uint16_t METHOD_STORED = 0;
inline constexpr std::uint16_t METHOD_DEFLATE = 8;
inline constexpr std::uint16_t METHOD_DEFLATE64 = 9;
inline constexpr std::uint16_t METHOD_BZIP2 = 12;
inline constexpr std::uint16_t METHOD_LZMA = 14;
inline constexpr std::uint16_t METHOD_ZSTD = 93;
inline constexpr std::uint16_t METHOD_XZ = 95;

// The most memory an xz or LZMA entry may ask of its decoder: well above what the strongest
// presets use (64 MiB windows), far below what a crafted header can claim (4 GiB).
inline constexpr std::uint64_t LZMA_MEMORY_LIMIT = 256ull << 20;

bool method_supported(std::uint16_t method);

// About what the decoder of `method` takes in memory, told from the first bytes of the entry's
// data (`head`: as many as are at hand); LZMA_MEMORY_LIMIT at most, and when the bytes do not
// tell.
std::uint64_t decoder_memory(std::uint16_t method, std::span<const std::uint8_t> head,
                             std::uint64_t uncompressed_size);

struct DecoderParams {
    std::uint16_t method = 0;
    std::uint64_t uncompressed_size = 0;  // LZMA streams without an end marker stop there
};

// nullptr result never: an unsupported method is refused before this is called.
Result<std::unique_ptr<Decoder>> make_decoder(const DecoderParams& params);

std::unique_ptr<Decoder> make_stored_decoder();
Result<std::unique_ptr<Decoder>> make_inflate_decoder();
std::unique_ptr<Decoder> make_deflate64_decoder();
Result<std::unique_ptr<Decoder>> make_bzip2_decoder();
std::unique_ptr<Decoder> make_lzma_decoder(std::uint64_t uncompressed_size);
Result<std::unique_ptr<Decoder>> make_xz_decoder();
Result<std::unique_ptr<Decoder>> make_zstd_decoder();

}  // namespace kestran::zip
