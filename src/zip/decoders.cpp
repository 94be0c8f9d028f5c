/*
 * Decodes the entries' compression methods behind the one Decoder interface, mostly by wrapping a
 * library's streaming state. make_decoder picks the factory for a method, and the factories run a
 * library's fallible setup before handing the decoder out. A read borrows a span from
 * CompressedInput, lets the library work on it, and consumes just what the library took, so the
 * input stays in step with the library's state. The deflate, bzip2 and liblzma decoders share the
 * loop in pump; stored data and zstd have their own.
 */
#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>
#if KESTRAN_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

#include <algorithm>
#include <cstring>
#include <string>

#include "zip/decoder.h"

namespace kestran::zip {

namespace {

// Also the text for a deflate stream that stops short, since the inflate decoders pass it to pump
// as the truncation message.
constexpr const char* kInflateCorrupt = "corrupt deflate stream";
constexpr const char* kBzip2Invalid = "bzip2: invalid data";
constexpr const char* kBzip2Truncated = "bzip2: unexpected end of data";
constexpr const char* kZstdTruncated = "zstd: unexpected end of data";

// One decoding step of a library: how much input it took, how much output it gave, and
// whether the stream ended.
struct Step {
    // Must not exceed the span given to the step, because pump consumes this many bytes.
    std::size_t used = 0;
    std::size_t produced = 0;
    bool ended = false;
};

// Drives a step function until it yields output, ends, or runs out of input.
template <typename StepFn>
Result<std::size_t> pump(CompressedInput& input, std::size_t count, bool& done,
                         const char* truncated_text, StepFn&& step) {
    // Without room for output a step could make no progress, which the check at the loop's end
    // would take for truncated input.
    if (done || count == 0) return std::size_t{0};
    for (;;) {
        KESTRAN_TRY_ASSIGN(auto span, input.fill());
        const bool at_end = span.empty();
        // The step also runs on an empty span, because the library may still hold decoded bytes or
        // an end it has not reported yet.
        KESTRAN_TRY_ASSIGN(Step s, step(span, at_end));
        input.consume(s.used);
        if (s.ended) {
            // The last step may bring output along with the end, so the end is remembered and the
            // next read returns 0. Input after the end stays unconsumed.
            done = true;
            return s.produced;
        }
        // Returns early with less than `count` rather than filling the buffer, so a short result
        // does not mean the end.
        if (s.produced > 0) return s.produced;
        // A step that took input but gave nothing, as when it read just a header, goes round
        // again. One that took nothing would repeat forever, so it counts as truncation.
        if (at_end || s.used == 0) return fail(truncated_text);
    }
}

class StoredDecoder final : public Decoder {
  public:
    Result<std::size_t> read(CompressedInput& input, std::uint8_t* out,
                             std::size_t count) override {
        if (count == 0) return std::size_t{0};
        KESTRAN_TRY_ASSIGN(auto span, input.fill());
        const std::size_t take = std::min(span.size(), count);
        // Stored data has no end mark of its own: it ends where the input does.
        if (take == 0) return std::size_t{0};
        std::memcpy(out, span.data(), take);
        input.consume(take);
        return take;
    }
};

class InflateDecoder final : public Decoder {
  public:
    InflateDecoder() = default;
    ~InflateDecoder() override {
        // inflateEnd is for a stream that inflateInit2 has set up, so a failed init must skip it.
        if (initialised_) inflateEnd(&zs_);
    }
    bool init() {
        // Negative window bits select raw deflate, without the zlib header and checksum, and 15
        // stands for the full 32 KiB window.
        initialised_ = inflateInit2(&zs_, -15) == Z_OK;
        return initialised_;
    }
    Result<std::size_t> read(CompressedInput& input, std::uint8_t* out,
                             std::size_t count) override {
        return pump(input, count, done_, kInflateCorrupt,
                    [&](std::span<const std::uint8_t> in, bool) -> Result<Step> {
                        // zlib declares next_in without const by default but does not write
                        // through it.
                        zs_.next_in = const_cast<Bytef*>(in.data());
                        zs_.avail_in = static_cast<uInt>(in.size());
                        zs_.next_out = out;
                        zs_.avail_out = static_cast<uInt>(count);
                        const int rc = inflate(&zs_, Z_NO_FLUSH);
                        // The avail fields hold what is left after the call, so the differences
                        // are what was used: 1000 bytes offered and 200 left means 800 taken.
                        Step s{in.size() - zs_.avail_in, count - zs_.avail_out, rc == Z_STREAM_END};
                        // Z_BUF_ERROR is let through on purpose: it means no progress was
                        // possible, and pump turns a step with nothing used and nothing produced
                        // into its failure.
                        if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT || rc == Z_STREAM_ERROR)
                            return fail(kInflateCorrupt);
                        if (rc == Z_MEM_ERROR) return fail("deflate: out of memory");
                        return s;
                    });
    }

  private:
    z_stream zs_{};
    bool initialised_ = false;
    bool done_ = false;
};

#if KESTRAN_HAVE_ISAL
// ISA-L's inflater decodes raw deflate about twice as fast as zlib's.
class IsalInflateDecoder final : public Decoder {
  public:
    IsalInflateDecoder() {
        isal_inflate_init(&state_);
        // ISAL_DEFLATE means raw deflate, with no gzip or zlib wrapper to parse or check.
        state_.crc_flag = ISAL_DEFLATE;
    }
    Result<std::size_t> read(CompressedInput& input, std::uint8_t* out,
                             std::size_t count) override {
        return pump(input, count, done_, kInflateCorrupt,
                    [&](std::span<const std::uint8_t> in, bool) -> Result<Step> {
                        state_.next_in = const_cast<std::uint8_t*>(in.data());
                        state_.avail_in = static_cast<std::uint32_t>(in.size());
                        state_.next_out = out;
                        state_.avail_out = static_cast<std::uint32_t>(count);
                        const int rc = isal_inflate(&state_);
                        // Negative codes are errors; the others can mean that input or output ran
                        // out, which pump sorts out from the counts.
                        if (rc < 0) return fail(kInflateCorrupt);
                        // The return code has no value for the end of the stream, so the block
                        // state has to tell it.
                        return Step{in.size() - state_.avail_in, count - state_.avail_out,
                                    state_.block_state == ISAL_BLOCK_FINISH};
                    });
    }

  private:
    inflate_state state_{};
    bool done_ = false;
};
#endif

class Bzip2Decoder final : public Decoder {
  public:
    ~Bzip2Decoder() override {
        if (initialised_) BZ2_bzDecompressEnd(&bz_);
    }
    bool init() {
        // Verbosity 0, and the fast (not the small-memory) decoder.
        initialised_ = BZ2_bzDecompressInit(&bz_, 0, 0) == BZ_OK;
        return initialised_;
    }
    Result<std::size_t> read(CompressedInput& input, std::uint8_t* out,
                             std::size_t count) override {
        return pump(
            input, count, done_, kBzip2Truncated,
            [&](std::span<const std::uint8_t> in, bool) -> Result<Step> {
                bz_.next_in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(in.data()));
                bz_.avail_in = static_cast<unsigned>(in.size());
                bz_.next_out = reinterpret_cast<char*>(out);
                bz_.avail_out = static_cast<unsigned>(count);
                const int rc = BZ2_bzDecompress(&bz_);
                // The first BZ_STREAM_END ends the entry: a second bzip2 stream behind it is not
                // decoded.
                Step s{in.size() - bz_.avail_in, count - bz_.avail_out, rc == BZ_STREAM_END};
                if (rc == BZ_DATA_ERROR || rc == BZ_DATA_ERROR_MAGIC) return fail(kBzip2Invalid);
                if (rc == BZ_MEM_ERROR) return fail("bzip2: out of memory");
                // BZ_OK also comes back when the input has run out, so truncation shows up in pump
                // as a step without progress, not here.
                if (rc != BZ_OK && rc != BZ_STREAM_END) return fail(kBzip2Invalid);
                return s;
            });
    }

  private:
    bz_stream bz_{};
    bool initialised_ = false;
    bool done_ = false;
};

// `who` carries its own colon and space, as in "xz: ".
std::string lzma_text(const char* who, lzma_ret rc) {
    std::string text = who;
    switch (rc) {
        case LZMA_MEM_ERROR:
            return text + "cannot allocate memory";
        case LZMA_MEMLIMIT_ERROR:
            return text + "the entry needs more than " + std::to_string(LZMA_MEMORY_LIMIT >> 20) +
                   " MiB of memory to decode";
        case LZMA_FORMAT_ERROR:
            return text + "file format not recognized";
        case LZMA_OPTIONS_ERROR:
            return text + "unsupported options";
        case LZMA_DATA_ERROR:
            return text + "compressed data is corrupt";
        case LZMA_BUF_ERROR:
            return text + "unexpected end of input";
        default:
            return text + "internal error";
    }
}

// liblzma's stream, shared by the xz decoder and the raw LZMA1 decoder of method 14.
class LzmaStreamDecoder : public Decoder {
  public:
    explicit LzmaStreamDecoder(const char* who) : who_(who) {}
    // lzma_end accepts a stream that is still at LZMA_STREAM_INIT, so no flag is needed for a
    // setup that failed or did not run.
    ~LzmaStreamDecoder() override { lzma_end(&strm_); }

  protected:
    Result<std::size_t> decode(CompressedInput& input, std::uint8_t* out, std::size_t count) {
        // Held in a local because pump keeps just the pointer. liblzma answers a first call
        // without progress with LZMA_OK, so pump may be the one to report the truncation, and this
        // gives it the same words as LZMA_BUF_ERROR below.
        const std::string truncated = lzma_text(who_, LZMA_BUF_ERROR);
        return pump(
            input, count, done_, truncated.c_str(),
            [&](std::span<const std::uint8_t> in, bool at_end) -> Result<Step> {
                strm_.next_in = in.data();
                strm_.avail_in = in.size();
                strm_.next_out = out;
                strm_.avail_out = count;
                // LZMA_FINISH promises that no more input will come, and liblzma holds the caller
                // to it, so it is passed only once the span is empty.
                const lzma_ret rc = lzma_code(&strm_, at_end ? LZMA_FINISH : LZMA_RUN);
                Step s{in.size() - strm_.avail_in, count - strm_.avail_out, rc == LZMA_STREAM_END};
                if (rc != LZMA_OK && rc != LZMA_STREAM_END) {
                    // Bytes decoded before the input ran out are handed over, not dropped with the
                    // error.
                    if (rc == LZMA_BUF_ERROR && s.produced > 0) return s;
                    return fail(lzma_text(who_, rc));
                }
                return s;
            });
    }

    lzma_stream strm_ = LZMA_STREAM_INIT;
    // Not copied, so it must outlive the decoder; both subclasses pass string literals.
    const char* who_;
    bool done_ = false;
};

class XzDecoder final : public LzmaStreamDecoder {
  public:
    XzDecoder() : LzmaStreamDecoder("xz: ") {}
    // liblzma checks the limit itself when it meets a block's header, so an entry that needs too
    // much fails in a read, not here. Without flags it decodes a single xz stream.
    lzma_ret init() { return lzma_stream_decoder(&strm_, LZMA_MEMORY_LIMIT, 0); }
    Result<std::size_t> read(CompressedInput& input, std::uint8_t* out,
                             std::size_t count) override {
        return decode(input, out, count);
    }
};

// Method 14: a small header (version, properties size, the LZMA properties), then raw LZMA1
// data that ends at the uncompressed size or at an end marker.
class ZipLzmaDecoder final : public LzmaStreamDecoder {
  public:
    explicit ZipLzmaDecoder(std::uint64_t size) : LzmaStreamDecoder("lzma: "), size_(size) {}
    Result<std::size_t> read(CompressedInput& input, std::uint8_t* out,
                             std::size_t count) override {
        // The header waits for the first read because the constructor has no input to take it
        // from.
        if (!started_) {
            KESTRAN_TRY_VOID(start(input));
            started_ = true;
        }
        return decode(input, out, count);
    }

  private:
    // Collects exactly `count` bytes, since a header may straddle the end of the file's buffer and
    // arrive in two spans.
    Result<void> take(CompressedInput& input, std::uint8_t* out, std::size_t count) {
        std::size_t done = 0;
        while (done < count) {
            KESTRAN_TRY_ASSIGN(auto span, input.fill());
            if (span.empty()) return fail(lzma_text(who_, LZMA_BUF_ERROR));
            const std::size_t n = std::min(span.size(), count - done);
            std::memcpy(out + done, span.data(), n);
            input.consume(n);
            done += n;
        }
        return {};
    }

    Result<void> start(CompressedInput& input) {
        std::uint8_t header[4];
        KESTRAN_TRY_VOID(take(input, header, sizeof header));
        // The two version bytes in front are not looked at. The size is little-endian, and LZMA1
        // properties are five bytes: one packed byte and a 32-bit dictionary size.
        const unsigned props_size = header[2] | (header[3] << 8);
        if (props_size != 5) return fail(lzma_text(who_, LZMA_OPTIONS_ERROR));
        std::uint8_t props[5];
        KESTRAN_TRY_VOID(take(input, props, sizeof props));
        // One byte packs (pb * 5 + lp) * 9 + lc, which stays below 225. For example 93 gives lc 3,
        // leaves 10, and so gives lp 0 and pb 2.
        unsigned d = props[0];
        if (d >= 9 * 5 * 5) return fail(lzma_text(who_, LZMA_OPTIONS_ERROR));
        lzma_options_lzma options{};
        // Gives every option a valid value first; the entry's properties then replace those they
        // carry.
        lzma_lzma_preset(&options, LZMA_PRESET_DEFAULT);
        options.lc = d % 9;
        d /= 9;
        options.lp = d % 5;
        options.pb = d / 5;
        // Little-endian; the top byte is cast before its shift, because 128 or more shifted by 24
        // does not fit an int.
        options.dict_size = static_cast<std::uint32_t>(props[1]) | (props[2] << 8) |
                            (props[3] << 16) | (static_cast<std::uint32_t>(props[4]) << 24);
        // No match reaches farther back than the entry's own output, so a header that asks
        // for more window than that (up to 4 GiB) gets only what the entry can use.
        const std::uint64_t useful = std::max<std::uint64_t>(size_, LZMA_DICT_SIZE_MIN);
        // The cast loses nothing, as `useful` is below a 32-bit value here. A header asking for 64
        // MiB in an entry of 10,000 bytes gets 10,000.
        if (options.dict_size > useful) options.dict_size = static_cast<std::uint32_t>(useful);
        // Lifts a header's own tiny value, such as 0, to the least that liblzma supports.
        if (options.dict_size < LZMA_DICT_SIZE_MIN) options.dict_size = LZMA_DICT_SIZE_MIN;
        // With the size given as well, the data may end with or without an end marker. The 64-bit
        // size travels in two halves.
        options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
        options.ext_size_low = static_cast<std::uint32_t>(size_);
        options.ext_size_high = static_cast<std::uint32_t>(size_ >> 32);
        lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
        // The raw decoder takes no limit of its own; its need is known before it allocates.
        const std::uint64_t need = lzma_raw_decoder_memusage(filters);
        // UINT64_MAX is liblzma's answer to options it cannot use, such as lc + lp above 4, so it
        // must be told apart from a real need before the limit is compared.
        if (need == UINT64_MAX) return fail(lzma_text(who_, LZMA_OPTIONS_ERROR));
        if (need > LZMA_MEMORY_LIMIT) return fail(lzma_text(who_, LZMA_MEMLIMIT_ERROR));
        // liblzma takes over what it needs during this call, so `options` and `filters` may be
        // locals.
        const lzma_ret rc = lzma_raw_decoder(&strm_, filters);
        if (rc != LZMA_OK) return fail(lzma_text(who_, rc));
        return {};
    }

    std::uint64_t size_;
    bool started_ = false;
};

// Does not use pump, because there the end of a frame would end the whole entry, while zstd data
// may hold several frames.
class ZstdDecoder final : public Decoder {
  public:
    // ZSTD_freeDStream accepts null, so a failed creation needs no check.
    ~ZstdDecoder() override { ZSTD_freeDStream(ds_); }
    bool init() {
        ds_ = ZSTD_createDStream();
        // zstd's default window limit stays in force, so a frame asking for a larger window fails
        // in read with the library's own error.
        return ds_ != nullptr && !ZSTD_isError(ZSTD_initDStream(ds_));
    }
    Result<std::size_t> read(CompressedInput& input, std::uint8_t* out,
                             std::size_t count) override {
        if (done_ || count == 0) return std::size_t{0};
        for (;;) {
            KESTRAN_TRY_ASSIGN(auto span, input.fill());
            ZSTD_inBuffer in{span.data(), span.size(), 0};
            ZSTD_outBuffer ob{out, count, 0};
            const std::size_t rc = ZSTD_decompressStream(ds_, &ob, &in);
            input.consume(in.pos);
            if (ZSTD_isError(rc)) return fail(std::string("zstd: ") + ZSTD_getErrorName(rc));
            // These two lines must keep this order: a step that takes the last of a frame clears
            // the flag and then sets it again, as rc is 0 once a frame is decoded and flushed. A
            // step on empty input leaves the flag as it was, so a finished frame still counts as
            // finished when the data ends.
            if (in.pos > 0) frame_complete_ = false;
            if (rc == 0) frame_complete_ = true;
            // Output goes out before the end is judged; the next read finds the span empty again
            // and decides then.
            if (ob.pos > 0) return ob.pos;
            if (span.empty()) {
                // Frames may follow one another; the data ends only between two of them.
                if (frame_complete_) {
                    done_ = true;
                    return std::size_t{0};
                }
                return fail(kZstdTruncated);
            }
            // With input on offer but nothing taken or given, another round would be the same, so
            // the loop stops with an error.
            if (in.pos == 0) return fail(kZstdTruncated);
        }
    }

  private:
    ZSTD_DStream* ds_ = nullptr;
    // Starts true, so an entry with no data at all decodes to zero bytes instead of failing as
    // truncated.
    bool frame_complete_ = true;
    bool done_ = false;
};

}  // namespace

// Must list the same methods as the switch in make_decoder: one named just here would pass this
// check and then fail there.
bool method_supported(std::uint16_t method) {
    switch (method) {
        case METHOD_STORED:
        case METHOD_DEFLATE:
        case METHOD_DEFLATE64:
        case METHOD_BZIP2:
        case METHOD_LZMA:
        case METHOD_ZSTD:
        case METHOD_XZ:
            return true;
        default:
            return false;
    }
}

std::unique_ptr<Decoder> make_stored_decoder() {
    return std::make_unique<StoredDecoder>();
}

Result<std::unique_ptr<Decoder>> make_inflate_decoder() {
#if KESTRAN_HAVE_ISAL
    return std::unique_ptr<Decoder>(std::make_unique<IsalInflateDecoder>());
#endif
    // The path for builds without ISA-L. If init fails, the destructor sees initialised_ false and
    // leaves the stream alone.
    auto d = std::make_unique<InflateDecoder>();
    if (!d->init()) return fail("deflate: out of memory");
    return std::unique_ptr<Decoder>(std::move(d));
}

Result<std::unique_ptr<Decoder>> make_bzip2_decoder() {
    auto d = std::make_unique<Bzip2Decoder>();
    if (!d->init()) return fail("bzip2: out of memory");
    // Moves the pointer, not the decoder: bzip2 and zlib keep a pointer back to their stream
    // struct, so it must stay at its address after init.
    return std::unique_ptr<Decoder>(std::move(d));
}

std::unique_ptr<Decoder> make_lzma_decoder(std::uint64_t uncompressed_size) {
    return std::make_unique<ZipLzmaDecoder>(uncompressed_size);
}

Result<std::unique_ptr<Decoder>> make_xz_decoder() {
    auto d = std::make_unique<XzDecoder>();
    const lzma_ret rc = d->init();
    if (rc != LZMA_OK) return fail(lzma_text("xz: ", rc));
    return std::unique_ptr<Decoder>(std::move(d));
}

Result<std::unique_ptr<Decoder>> make_zstd_decoder() {
    auto d = std::make_unique<ZstdDecoder>();
    // init may fail after the context was created; the destructor then frees it.
    if (!d->init()) return fail("zstd: cannot create decompression context");
    return std::unique_ptr<Decoder>(std::move(d));
}

Result<std::unique_ptr<Decoder>> make_decoder(const DecoderParams& params) {
    switch (params.method) {
        case METHOD_STORED:
            return make_stored_decoder();
        case METHOD_DEFLATE:
            return make_inflate_decoder();
        case METHOD_DEFLATE64:
            return make_deflate64_decoder();
        case METHOD_BZIP2:
            return make_bzip2_decoder();
        case METHOD_LZMA:
            // The one decoder that needs the uncompressed size: it bounds the dictionary and tells
            // where data without an end marker stops.
            return make_lzma_decoder(params.uncompressed_size);
        case METHOD_ZSTD:
            return make_zstd_decoder();
        case METHOD_XZ:
            return make_xz_decoder();
        default:
            return fail("Compression method not supported");
    }
}

}  // namespace kestran::zip
