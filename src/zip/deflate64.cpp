// Deflate64: deflate with a 64 KiB window, length code 285 carrying 16 extra bits (lengths up
// to 65,538) and distance codes 30 and 31. No common library decodes it, so it is ours.

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "zip/decoder.h"

namespace kestran::zip {

namespace {

constexpr const char* kCorrupt = "corrupt deflate64 stream";

constexpr unsigned kMaxBits = 15;
constexpr unsigned kFastBits = 10;
constexpr std::size_t kRingSize = std::size_t{1} << 17;
constexpr std::size_t kRingMask = kRingSize - 1;
constexpr std::size_t kHistory = std::size_t{1} << 16;

constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                           15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                           67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
constexpr std::uint32_t kDistBase[32] = {1,    2,    3,    4,     5,     7,     9,     13,
                                         17,   25,   33,   49,    65,    97,    129,   193,
                                         257,  385,  513,  769,   1025,  1537,  2049,  3073,
                                         4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::uint8_t kDistExtra[32] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                         7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
constexpr std::uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                               11, 4,  12, 3, 13, 2, 14, 1, 15};

// A canonical Huffman code: a table for codes up to kFastBits long, and the counts and sorted
// symbols for the longer ones.
struct Huffman {
    std::array<std::uint16_t, 1u << kFastBits> fast{};  // symbol << 4 | length; 0 = longer
    std::array<std::uint16_t, kMaxBits + 1> count{};
    std::array<std::uint16_t, 320> symbol{};

    bool build(const std::uint8_t* lengths, unsigned n) {
        count.fill(0);
        fast.fill(0);
        for (unsigned i = 0; i < n; ++i) ++count[lengths[i]];
        count[0] = 0;
        int left = 1;
        for (unsigned len = 1; len <= kMaxBits; ++len) {
            left <<= 1;
            left -= count[len];
            if (left < 0) return false;  // over-subscribed
        }
        std::array<std::uint16_t, kMaxBits + 2> offs{};
        for (unsigned len = 1; len <= kMaxBits; ++len) offs[len + 1] = offs[len] + count[len];
        for (unsigned i = 0; i < n; ++i) {
            if (lengths[i] != 0) symbol[offs[lengths[i]]++] = static_cast<std::uint16_t>(i);
        }
        // Canonical codes, bit-reversed for the LSB-first reader.
        unsigned code = 0, index = 0;
        for (unsigned len = 1; len <= kFastBits; ++len) {
            for (unsigned k = 0; k < count[len]; ++k, ++index, ++code) {
                unsigned rev = 0;
                for (unsigned b = 0; b < len; ++b) rev |= ((code >> b) & 1u) << (len - 1 - b);
                const auto entry = static_cast<std::uint16_t>(symbol[index] << 4 | len);
                for (unsigned i = rev; i < (1u << kFastBits); i += 1u << len) fast[i] = entry;
            }
            code <<= 1;
        }
        return true;
    }
};

class Deflate64Decoder final : public Decoder {
  public:
    Deflate64Decoder() : ring_(kRingSize) {}

    Result<std::size_t> read(CompressedInput& input, std::uint8_t* out,
                             std::size_t count) override {
        if (count == 0) return std::size_t{0};
        input_ = &input;
        p_ = end_ = nullptr;
        auto produced = produce();
        // Bytes taken from the current span are ours now (held in bitbuf_).
        if (span_begin_ != nullptr) input.consume(static_cast<std::size_t>(p_ - span_begin_));
        span_begin_ = p_ = end_ = nullptr;
        if (!produced) return fail(std::move(produced).error());
        std::size_t n = 0;
        while (n < count && rpos_ < wpos_) {
            const std::size_t at = rpos_ & kRingMask;
            const std::size_t run =
                std::min({count - n, static_cast<std::size_t>(wpos_ - rpos_), kRingSize - at});
            std::memcpy(out + n, ring_.data() + at, run);
            n += run;
            rpos_ += run;
        }
        return n;
    }

  private:
    enum class State { Header, Stored, Codes, Done };

    // Tops the bit buffer up to at least 56 bits while input lasts.
    Result<void> refill() {
        while (bitcnt_ < 56) {
            if (p_ == end_) {
                if (span_begin_ != nullptr)
                    input_->consume(static_cast<std::size_t>(p_ - span_begin_));
                KESTRAN_TRY_ASSIGN(auto span, input_->fill());
                if (span.empty()) {
                    span_begin_ = p_ = end_ = nullptr;
                    return {};
                }
                span_begin_ = p_ = span.data();
                end_ = p_ + span.size();
            }
            if (end_ - p_ >= 8) {
                std::uint64_t word;
                std::memcpy(&word, p_, 8);  // little-endian hosts only, like the format
                bitbuf_ |= word << bitcnt_;
                p_ += (63 - bitcnt_) >> 3;
                bitcnt_ |= 56;
            } else {
                bitbuf_ |= static_cast<std::uint64_t>(*p_++) << bitcnt_;
                bitcnt_ += 8;
            }
        }
        return {};
    }

    Result<std::uint32_t> bits(unsigned n) {
        if (bitcnt_ < n) {
            KESTRAN_TRY_VOID(refill());
            if (bitcnt_ < n) return fail(kCorrupt);
        }
        const auto v = static_cast<std::uint32_t>(bitbuf_ & ((std::uint64_t{1} << n) - 1));
        bitbuf_ >>= n;
        bitcnt_ -= n;
        return v;
    }

    Result<unsigned> decode(const Huffman& h) {
        if (bitcnt_ < kMaxBits) KESTRAN_TRY_VOID(refill());
        const std::uint16_t e = h.fast[bitbuf_ & ((1u << kFastBits) - 1)];
        if (e != 0) {
            const unsigned len = e & 15u;
            if (len > bitcnt_) return fail(kCorrupt);
            bitbuf_ >>= len;
            bitcnt_ -= len;
            return static_cast<unsigned>(e >> 4);
        }
        int code = 0, first = 0, index = 0;
        for (unsigned len = 1; len <= kMaxBits && len <= bitcnt_; ++len) {
            code |= static_cast<int>((bitbuf_ >> (len - 1)) & 1u);
            const int cnt = h.count[len];
            if (code - cnt < first) {
                bitbuf_ >>= len;
                bitcnt_ -= len;
                return static_cast<unsigned>(h.symbol[index + (code - first)]);
            }
            index += cnt;
            first += cnt;
            first <<= 1;
            code <<= 1;
        }
        return fail(kCorrupt);
    }

    Result<void> read_header() {
        KESTRAN_TRY_ASSIGN(const std::uint32_t head, bits(3));
        last_ = (head & 1u) != 0;
        switch (head >> 1) {
            case 0: {
                const unsigned drop = bitcnt_ & 7u;
                bitbuf_ >>= drop;
                bitcnt_ -= drop;
                KESTRAN_TRY_ASSIGN(const std::uint32_t len, bits(16));
                KESTRAN_TRY_ASSIGN(const std::uint32_t nlen, bits(16));
                if ((len ^ 0xFFFFu) != nlen) return fail(kCorrupt);
                stored_left_ = len;
                state_ = State::Stored;
                return {};
            }
            case 1: {
                std::uint8_t lengths[288 + 32];
                std::memset(lengths, 8, 144);
                std::memset(lengths + 144, 9, 112);
                std::memset(lengths + 256, 7, 24);
                std::memset(lengths + 280, 8, 8);
                std::memset(lengths + 288, 5, 32);
                lit_.build(lengths, 288);
                dist_.build(lengths + 288, 32);
                state_ = State::Codes;
                return {};
            }
            case 2:
                return read_dynamic_tables();
            default:
                return fail(kCorrupt);
        }
    }

    Result<void> read_dynamic_tables() {
        KESTRAN_TRY_ASSIGN(const unsigned nlit_bits, bits(5));
        KESTRAN_TRY_ASSIGN(const unsigned ndist_bits, bits(5));
        KESTRAN_TRY_ASSIGN(const unsigned ncode_bits, bits(4));
        const unsigned nlit = nlit_bits + 257;
        const unsigned ndist = ndist_bits + 1;
        const unsigned ncode = ncode_bits + 4;
        if (nlit > 286) return fail(kCorrupt);
        std::uint8_t code_lengths[19] = {};
        for (unsigned i = 0; i < ncode; ++i) {
            KESTRAN_TRY_ASSIGN(const unsigned length, bits(3));
            code_lengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(length);
        }
        Huffman lencode;
        if (!lencode.build(code_lengths, 19)) return fail(kCorrupt);
        std::uint8_t lengths[286 + 32] = {};
        unsigned i = 0;
        while (i < nlit + ndist) {
            KESTRAN_TRY_ASSIGN(const unsigned sym, decode(lencode));
            if (sym < 16) {
                lengths[i++] = static_cast<std::uint8_t>(sym);
                continue;
            }
            unsigned value = 0, repeat = 0;
            if (sym == 16) {
                if (i == 0) return fail(kCorrupt);
                value = lengths[i - 1];
                KESTRAN_TRY_ASSIGN(const unsigned extra, bits(2));
                repeat = 3 + extra;
            } else if (sym == 17) {
                KESTRAN_TRY_ASSIGN(const unsigned extra, bits(3));
                repeat = 3 + extra;
            } else {
                KESTRAN_TRY_ASSIGN(const unsigned extra, bits(7));
                repeat = 11 + extra;
            }
            if (i + repeat > nlit + ndist) return fail(kCorrupt);
            while (repeat-- > 0) lengths[i++] = static_cast<std::uint8_t>(value);
        }
        if (lengths[256] == 0) return fail(kCorrupt);
        if (!lit_.build(lengths, nlit) || !dist_.build(lengths + nlit, ndist))
            return fail(kCorrupt);
        state_ = State::Codes;
        return {};
    }

    void put(std::uint8_t byte) { ring_[wpos_++ & kRingMask] = byte; }

    std::size_t space() const { return kRingSize - static_cast<std::size_t>(wpos_ - rpos_); }

    void copy_match() {
        std::size_t n = std::min<std::size_t>(copy_left_, space());
        copy_left_ -= static_cast<std::uint32_t>(n);
        std::uint64_t from = wpos_ - copy_dist_;
        while (n-- > 0) put(ring_[from++ & kRingMask]);
    }

    // Decodes until about a window's worth of output is waiting or the stream has ended.
    Result<void> produce() {
        while (state_ != State::Done && wpos_ - rpos_ < kHistory) {
            if (copy_left_ > 0) {
                copy_match();
                continue;
            }
            switch (state_) {
                case State::Header:
                    KESTRAN_TRY_VOID(read_header());
                    break;
                case State::Stored:
                    KESTRAN_TRY_VOID(copy_stored());
                    break;
                case State::Codes:
                    KESTRAN_TRY_VOID(decode_codes());
                    break;
                case State::Done:
                    break;
            }
        }
        return {};
    }

    Result<void> copy_stored() {
        while (stored_left_ > 0 && space() > 0 && wpos_ - rpos_ < kHistory) {
            if (bitcnt_ >= 8) {
                put(static_cast<std::uint8_t>(bitbuf_));
                bitbuf_ >>= 8;
                bitcnt_ -= 8;
                --stored_left_;
                continue;
            }
            // Whole bytes now come straight from the input; what the bit buffer holds past
            // its count are those same bytes read ahead, and they must not be merged again.
            bitbuf_ = 0;
            if (p_ == end_) {
                KESTRAN_TRY_VOID(refill());
                if (bitcnt_ < 8) return fail(kCorrupt);
                continue;
            }
            const std::size_t run =
                std::min<std::size_t>({stored_left_, static_cast<std::size_t>(end_ - p_),
                                       kHistory - static_cast<std::size_t>(wpos_ - rpos_)});
            for (std::size_t k = 0; k < run; ++k) put(p_[k]);
            p_ += run;
            stored_left_ -= static_cast<std::uint32_t>(run);
        }
        if (stored_left_ == 0) end_block();
        return {};
    }

    void end_block() { state_ = last_ ? State::Done : State::Header; }

    // Long codes, looked up bit by bit on local copies of the bit buffer; -1 when no code of
    // at most `count` bits matches.
    static int slow_symbol(const Huffman& h, std::uint64_t& bb, unsigned& count) {
        int code = 0, first = 0, index = 0;
        for (unsigned len = 1; len <= kMaxBits && len <= count; ++len) {
            code |= static_cast<int>((bb >> (len - 1)) & 1u);
            const int cnt = h.count[len];
            if (code - cnt < first) {
                bb >>= len;
                count -= len;
                return h.symbol[index + (code - first)];
            }
            index += cnt;
            first += cnt;
            first <<= 1;
            code <<= 1;
        }
        return -1;
    }

    // The common case, with input to spare: the bit buffer, the window position and the input
    // pointer in locals, whole words loaded at a time. Returns 1 at the end of the block, -1 on
    // corrupt data, 0 when the careful path below must go on (near the end of the input, output
    // waiting, or a long literal code).
    int fast_codes() {
        std::uint8_t* const ring = ring_.data();
        std::uint64_t bb = bitbuf_;
        unsigned bc = bitcnt_;
        std::uint64_t w = wpos_;
        const std::uint8_t* p = p_;
        const std::uint8_t* const end = end_;
        const std::uint64_t stop = rpos_ + kHistory;
        int outcome = 0;
        auto load = [&] {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            bb |= word << bc;
            p += (63 - bc) >> 3;
            bc |= 56;
        };
        while (w < stop && end - p >= 16) {
            if (bc < 56) load();
            std::uint16_t e = lit_.fast[bb & ((1u << kFastBits) - 1)];
            if (e == 0) break;
            const unsigned sym = e >> 4;
            if (sym > 285) break;
            bb >>= (e & 15u);
            bc -= (e & 15u);
            if (sym < 256) {
                ring[w++ & kRingMask] = static_cast<std::uint8_t>(sym);
                continue;
            }
            if (sym == 256) {
                outcome = 1;
                break;
            }
            const unsigned li = sym - 257;
            const unsigned lx = kLengthExtra[li];
            const std::uint32_t length =
                kLengthBase[li] + static_cast<std::uint32_t>(bb & ((std::uint64_t{1} << lx) - 1));
            bb >>= lx;
            bc -= lx;
            if (bc < 29) load();
            int dsym;
            e = dist_.fast[bb & ((1u << kFastBits) - 1)];
            if (e != 0) {
                dsym = e >> 4;
                bb >>= (e & 15u);
                bc -= (e & 15u);
            } else {
                dsym = slow_symbol(dist_, bb, bc);
            }
            if (dsym < 0 || dsym >= 32) {
                outcome = -1;
                break;
            }
            const unsigned dx = kDistExtra[dsym];
            const std::uint32_t distance =
                kDistBase[dsym] + static_cast<std::uint32_t>(bb & ((std::uint64_t{1} << dx) - 1));
            bb >>= dx;
            bc -= dx;
            if (distance > w) {
                outcome = -1;
                break;
            }
            const std::size_t room = kRingSize - static_cast<std::size_t>(w - rpos_);
            std::size_t n = std::min<std::size_t>(length, room);
            std::uint64_t from = w - distance;
            const std::size_t to_at = w & kRingMask, from_at = from & kRingMask;
            if (distance >= 8 && n <= 32768 && to_at + n + 8 <= kRingSize &&
                from_at + n + 8 <= kRingSize) {
                // Eight bytes a time: with the source at least eight behind, each word read is
                // already final. The few bytes written past the match are rewritten later.
                for (std::size_t k = 0; k < n; k += 8)
                    std::memcpy(ring + to_at + k, ring + from_at + k, 8);
                w += n;
            } else {
                for (std::size_t k = 0; k < n; ++k)
                    ring[w++ & kRingMask] = ring[from++ & kRingMask];
            }
            if (n < length) {
                copy_left_ = static_cast<std::uint32_t>(length - n);
                copy_dist_ = distance;
                break;
            }
        }
        bitbuf_ = bb;
        bitcnt_ = bc;
        wpos_ = w;
        p_ = p;
        return outcome;
    }

    Result<void> decode_codes() {
        while (wpos_ - rpos_ < kHistory) {
            if (end_ - p_ >= 16) {
                const int outcome = fast_codes();
                if (outcome < 0) return fail(kCorrupt);
                if (outcome > 0) {
                    end_block();
                    return {};
                }
                if (copy_left_ > 0 || wpos_ - rpos_ >= kHistory) return {};
            }
            KESTRAN_TRY_ASSIGN(const unsigned sym, decode(lit_));
            if (sym < 256) {
                put(static_cast<std::uint8_t>(sym));
                continue;
            }
            if (sym == 256) {
                end_block();
                return {};
            }
            if (sym > 285) return fail(kCorrupt);
            const unsigned li = sym - 257;
            KESTRAN_TRY_ASSIGN(const unsigned length_extra, bits(kLengthExtra[li]));
            const std::uint32_t length = kLengthBase[li] + length_extra;
            KESTRAN_TRY_ASSIGN(const unsigned dsym, decode(dist_));
            if (dsym >= 32) return fail(kCorrupt);
            KESTRAN_TRY_ASSIGN(const unsigned distance_extra, bits(kDistExtra[dsym]));
            const std::uint32_t distance = kDistBase[dsym] + distance_extra;
            if (distance > wpos_) return fail(kCorrupt);
            copy_left_ = length;
            copy_dist_ = distance;
            copy_match();
            if (copy_left_ > 0) return {};
        }
        return {};
    }

    std::vector<std::uint8_t> ring_;
    std::uint64_t wpos_ = 0;  // bytes decoded so far
    std::uint64_t rpos_ = 0;  // bytes handed out so far
    std::uint32_t copy_left_ = 0;
    std::uint32_t copy_dist_ = 0;
    std::uint32_t stored_left_ = 0;
    bool last_ = false;
    State state_ = State::Header;
    Huffman lit_, dist_;

    CompressedInput* input_ = nullptr;
    const std::uint8_t* span_begin_ = nullptr;
    const std::uint8_t* p_ = nullptr;
    const std::uint8_t* end_ = nullptr;
    std::uint64_t bitbuf_ = 0;
    unsigned bitcnt_ = 0;
};

}  // namespace

std::unique_ptr<Decoder> make_deflate64_decoder() {
    return std::make_unique<Deflate64Decoder>();
}

}  // namespace kestran::zip
