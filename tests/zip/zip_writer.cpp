/*
 * Builds ZIP archives byte by byte for the tests, both valid and deliberately broken ones.
 * build_zip writes local headers and packed data to one string and the directory records to
 * another, then joins them and adds the end records. `compress` packs data by method number, while
 * Deflate64Writer composes a stream by hand from literals, matches and stored blocks and keeps the
 * bytes it should decode to. The rest provides scratch directories, file access and test data that
 * repeats for the same seed.
 */
#include "zip_writer.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <stdexcept>

namespace kestran::test {

namespace {

// Writes the low 16 bits, lowest byte first, whatever the machine's own order: 0x1234 becomes 34
// 12. put32 and put64 keep this order by writing their low half first.
void put16(std::string& s, std::uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, std::uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}
void put64(std::string& s, std::uint64_t v) {
    put32(s, static_cast<std::uint32_t>(v));
    put32(s, static_cast<std::uint32_t>(v >> 32));
}

std::string deflate_raw(std::string_view data) {
    z_stream zs{};
    // Negative window bits select raw deflate, without the zlib header and checksum, which is the
    // form ZIP stores.
    if (deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&zs, data.size()) + 16, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    if (deflate(&zs, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

std::string bzip2(std::string_view data) {
    // bzip2's documented worst case is 1% plus 600 bytes: 100,000 bytes get 101,600. `size` goes
    // in as the capacity and comes back as the packed length.
    unsigned size = static_cast<unsigned>(data.size() + data.size() / 100 + 600);
    std::string out(size, '\0');
    if (BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(data.data()),
                                 static_cast<unsigned>(data.size()), 9, 0, 0) != BZ_OK)
        throw std::runtime_error("bzip2");
    out.resize(size);
    return out;
}

std::string zip_lzma(std::string_view data, bool end_marker) {
    lzma_options_lzma opt{};
    lzma_lzma_preset(&opt, 6);
    // Without this flag the stream has no end marker, and a reader can tell the end only from the
    // entry's size. build_zip sets header flag bit 1 to match.
    opt.ext_flags = end_marker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    std::string out;
    // ZIP puts four bytes before the properties: two of version and the 16-bit length of the
    // properties, 5. Tests that patch the dictionary size count on it starting at byte 5.
    out += static_cast<char>(9);
    out += static_cast<char>(20);
    put16(out, 5);
    std::uint8_t props[5];
    lzma_filter plain = {LZMA_FILTER_LZMA1, &opt};
    if (lzma_properties_encode(&plain, props) != LZMA_OK) throw std::runtime_error("props");
    out.append(reinterpret_cast<char*>(props), 5);
    lzma_stream strm = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&strm, filters) != LZMA_OK) throw std::runtime_error("lzma encoder");
    std::string body(data.size() + data.size() / 2 + 4096, '\0');
    strm.next_in = reinterpret_cast<const std::uint8_t*>(data.data());
    strm.avail_in = data.size();
    strm.next_out = reinterpret_cast<std::uint8_t*>(body.data());
    strm.avail_out = body.size();
    if (lzma_code(&strm, LZMA_FINISH) != LZMA_STREAM_END) throw std::runtime_error("lzma");
    body.resize(strm.total_out);
    lzma_end(&strm);
    return out + body;
}

std::string xz(std::string_view data) {
    std::string out(lzma_stream_buffer_bound(data.size()), '\0');
    std::size_t pos = 0;
    if (lzma_easy_buffer_encode(
            6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const std::uint8_t*>(data.data()),
            data.size(), reinterpret_cast<std::uint8_t*>(out.data()), &pos, out.size()) != LZMA_OK)
        throw std::runtime_error("xz");
    out.resize(pos);
    return out;
}

std::string zstd(std::string_view data) {
    std::string out(ZSTD_compressBound(data.size()), '\0');
    const std::size_t n = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
    if (ZSTD_isError(n)) throw std::runtime_error("zstd");
    out.resize(n);
    return out;
}

}  // namespace

std::uint32_t crc32_of(std::string_view data) {
    return static_cast<std::uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

std::string compress(std::uint16_t method, std::string_view data, bool lzma_end_marker) {
    switch (method) {
        case 0:
            return std::string(data);
        case 8:
            return deflate_raw(data);
        case 12:
            return bzip2(data);
        case 14:
            return zip_lzma(data, lzma_end_marker);
        case 93:
            return zstd(data);
        case 95:
            return xz(data);
        // An unknown method gets its bytes unpacked, which lets tests write entries that the
        // reader must refuse. Method 9 ends up here too, so its stream has to be passed in as
        // TestEntry::compressed.
        default:
            return std::string(data);
    }
}

std::string extra_field(std::uint16_t tag, std::string_view body) {
    std::string s;
    put16(s, tag);
    put16(s, static_cast<std::uint32_t>(body.size()));
    s += body;
    return s;
}

std::string unicode_path_extra(std::string_view raw_name, std::string_view utf8_name,
                               std::optional<std::uint32_t> crc) {
    std::string body;
    body += static_cast<char>(1);
    put32(body, crc.value_or(crc32_of(raw_name)));
    body += utf8_name;
    return extra_field(0x7075, body);
}

std::string aes_extra(std::uint16_t inner_method) {
    std::string body;
    put16(body, 2);
    body += "AE";
    body += static_cast<char>(3);
    put16(body, inner_method);
    return extra_field(0x9901, body);
}

std::string build_zip(const std::vector<TestEntry>& entries, const ZipOptions& options) {
    std::string out = options.prefix;
    std::string central;
    // Offsets are counted from the end of the prefix, as if it had been put in front of a finished
    // archive.
    const std::size_t base = options.prefix.size();
    for (const auto& e : entries) {
        const std::string packed =
            e.compressed ? *e.compressed : compress(e.method, e.data, e.lzma_end_marker);
        const std::uint32_t crc = e.crc.value_or(crc32_of(e.data));
        const std::uint64_t size = e.size.value_or(e.data.size());
        const std::uint64_t offset = out.size() - base;
        std::uint16_t flags = e.flags;
        if (e.method == 14 && e.lzma_end_marker) flags |= 2;
        std::string local_extra;
        if (e.zip64) {
            std::string body;
            put64(body, size);
            put64(body, packed.size());
            local_extra = extra_field(1, body);
        }
        put32(out, e.break_local_signature ? 0x04034b51 : 0x04034b50);
        put16(out, e.zip64 ? 45 : 20);
        put16(out, flags);
        put16(out, e.method);
        put32(out, 0x00210000);  // 1980-01-01 00:00
        put32(out, crc);
        put32(out, e.zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(packed.size()));
        put32(out, e.zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size));
        put16(out, static_cast<std::uint32_t>(e.name.size()));
        put16(out, static_cast<std::uint32_t>(local_extra.size()));
        out += e.name;
        out += local_extra;
        out += packed;

        std::string extra;
        // The order is fixed: size, packed size, offset. A reader takes from here the values whose
        // 32-bit field is all ones, which is why all three are set to that below.
        if (e.zip64) {
            std::string body;
            put64(body, size);
            put64(body, packed.size());
            put64(body, offset);
            extra = extra_field(1, body);
        }
        extra += e.central_extra;
        put32(central, 0x02014b50);
        // The upper byte 3 means Unix, so readers take the file mode from the upper half of the
        // external attributes.
        put16(central, 0x031E);
        put16(central, e.zip64 ? 45 : 20);
        put16(central, flags);
        put16(central, e.method);
        put32(central, 0x00210000);
        put32(central, crc);
        put32(central, e.zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(packed.size()));
        put32(central, e.zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size));
        put16(central, static_cast<std::uint32_t>(e.name.size()));
        put16(central, static_cast<std::uint32_t>(extra.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, e.external_attributes);
        put32(central, e.zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(offset));
        central += e.name;
        central += extra;
    }
    const std::uint64_t cd_offset = out.size() - base;
    out += central;
    // More than 65,535 entries do not fit the 16-bit count, so the zip64 records are then written
    // even if not asked for.
    const bool zip64_end = options.zip64_end || entries.size() > 0xFFFF;
    if (zip64_end) {
        const std::uint64_t record = out.size() - base;
        put32(out, 0x06064b50);
        // This size counts what follows it in the record: 2 + 2 + 4 + 4 + 4 * 8 = 44.
        put64(out, 44);
        put16(out, 45);
        put16(out, 45);
        put32(out, options.zip64_disk_number);
        put32(out, options.zip64_disk_number);
        put64(out, entries.size());
        put64(out, entries.size());
        put64(out, central.size());
        put64(out, cd_offset);
        put32(out, 0x07064b50);
        put32(out, options.zip64_disk_number);
        put64(out, record);
        put32(out, options.zip64_disk_number + 1);
    }
    const std::uint32_t count16 = zip64_end ? 0xFFFF : static_cast<std::uint32_t>(entries.size());
    put32(out, 0x06054b50);
    // Written as given even when zip64 records exist, so a test can make the two disk numbers
    // differ.
    put16(out, options.disk_number);
    put16(out, options.disk_number);
    put16(out, count16);
    put16(out, count16);
    put32(out, zip64_end ? 0xFFFFFFFFu : static_cast<std::uint32_t>(central.size()));
    put32(out, zip64_end ? 0xFFFFFFFFu : static_cast<std::uint32_t>(cd_offset));
    put16(out, static_cast<std::uint32_t>(options.comment.size()));
    out += options.comment;
    return out;
}

// ---- deflate64 ----

void Deflate64Writer::bits(std::uint32_t value, unsigned count) {
    acc_ |= static_cast<std::uint64_t>(value) << n_;
    n_ += count;
    while (n_ >= 8) {
        out_ += static_cast<char>(acc_ & 0xFF);
        acc_ >>= 8;
        n_ -= 8;
    }
}

// Huffman codes go out highest bit first, while bits() starts with the lowest, so the code is
// mirrored: 110 of length 3 becomes 011.
void Deflate64Writer::huffman(std::uint32_t code, unsigned length) {
    std::uint32_t rev = 0;
    for (unsigned i = 0; i < length; ++i) rev |= ((code >> i) & 1u) << (length - 1 - i);
    bits(rev, length);
}

// Uses deflate's fixed code table: 'A' (65) is 0x71 in 8 bits, the end symbol 256 is 0 in 7 bits,
// and 285 is 0xC5 in 8 bits.
void Deflate64Writer::symbol(unsigned sym) {
    if (sym < 144)
        huffman(0x30 + sym, 8);
    else if (sym < 256)
        huffman(0x190 + (sym - 144), 9);
    else if (sym < 280)
        huffman(sym - 256, 7);
    else
        huffman(0xC0 + (sym - 280), 8);
}

void Deflate64Writer::begin_fixed() {
    if (in_fixed_) return;
    in_fixed_ = true;
    // BFINAL is written by end_fixed_block; reserve it by writing the header lazily there is
    // awkward, so fixed blocks are always written as not-last and a final empty one ends them.
    bits(0, 1);
    bits(1, 2);
}

void Deflate64Writer::literals(std::string_view bytes) {
    begin_fixed();
    for (unsigned char c : bytes) symbol(c);
    decoded_ += bytes;
}

// The caller keeps the length within 3 to 65,538 and the distance within 1 to 65,536 and no longer
// than decoded_; the table searches and the copy rely on it.
void Deflate64Writer::match(std::uint32_t length, std::uint32_t distance) {
    static const std::uint32_t lbase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                            15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                            67, 83, 99, 115, 131, 163, 195, 227, 3};
    static const unsigned lextra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                        2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
    static const std::uint32_t dbase[32] = {1,    2,    3,    4,     5,     7,     9,     13,
                                            17,   25,   33,   49,    65,    97,    129,   193,
                                            257,  385,  513,  769,   1025,  1537,  2049,  3073,
                                            4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
    static const unsigned dextra[32] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                        7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
    begin_fixed();
    unsigned li = 28;
    if (length < 259) {
        for (li = 27; lbase[li] > length; --li) {
        }
    }
    // Length 258 is still code 284 (227 + 31); 259 is the first to use code 285, with 259 - 3 =
    // 256 as its extra value.
    if (length >= 259 || (li == 27 && length - lbase[27] >= 32)) li = 28;
    symbol(257 + li);
    bits(length - lbase[li], lextra[li]);
    // Takes the largest base that is not above the distance: 40,000 gives code 30 and 40,000 -
    // 32,769 = 7,231 in 14 extra bits.
    unsigned di = 31;
    while (dbase[di] > distance) --di;
    huffman(di, 5);
    bits(distance - dbase[di], dextra[di]);
    // Copies byte by byte, as a match longer than its distance reads bytes added by this same
    // loop.
    for (std::uint32_t i = 0; i < length; ++i) decoded_ += decoded_[decoded_.size() - distance];
}

void Deflate64Writer::end_fixed_block(bool last) {
    begin_fixed();
    symbol(256);
    in_fixed_ = false;
    if (last) {
        // An empty final fixed block.
        bits(1, 1);
        bits(1, 2);
        symbol(256);
    }
}

// An open fixed block must be ended first, as the header goes out right here. The length has 16
// bits, so at most 65,535 bytes fit.
void Deflate64Writer::stored_block(std::string_view bytes, bool last) {
    bits(last ? 1 : 0, 1);
    bits(0, 2);
    // The length has to start on a byte boundary. After the two 16-bit fields no bits are pending,
    // so the bytes can go straight to out_.
    if (n_ > 0) bits(0, 8 - n_);
    bits(static_cast<std::uint32_t>(bytes.size()), 16);
    bits(static_cast<std::uint32_t>(bytes.size()) ^ 0xFFFFu, 16);
    out_ += bytes;
    decoded_ += bytes;
}

std::string Deflate64Writer::stream() const {
    std::string s = out_;
    if (n_ > 0) s += static_cast<char>(acc_ & 0xFF);
    return s;
}

}  // namespace kestran::test

#include <unistd.h>
#include <atomic>
#include <fstream>
#include <random>
#include <sstream>

namespace kestran::test {

ScratchDir::ScratchDir() {
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    // The process id keeps test programs running side by side apart, the counter separates
    // directories within one, and the random number avoids leftovers of an earlier run with the
    // same id.
    path_ = std::filesystem::temp_directory_path() /
            ("kestran-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
             std::to_string(rd()));
    std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // Without the owner's rights on the directory, nothing in it could be deleted. The error codes
    // keep exceptions out of the destructor.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("write_file " + path.string());
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string word_text(std::size_t size, std::uint32_t seed) {
    static const char* words[] = {"alpha", "kestrel", "river",        "stone", "ember", "north",
                                  "glass", "vault",   "lumen",        "forge", "quiet", "storm",
                                  "Ω",     "ключ",    "\xE2\x82\xAC", "tide"};
    // mt19937 yields the same numbers on every platform for one seed; taking remainders instead of
    // library distributions keeps that true for the text.
    std::mt19937 rng(seed);
    std::string out;
    while (out.size() < size) {
        out += words[rng() % 16];
        out += (rng() % 11 == 0) ? '\n' : ' ';
        if (rng() % 7 == 0) out += std::to_string(rng() % 100000);
    }
    out.resize(size);
    return out;
}

std::string random_bytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::string out(size, '\0');
    for (auto& c : out) c = static_cast<char>(rng() & 0xFF);
    return out;
}

}  // namespace kestran::test
