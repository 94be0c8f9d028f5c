#include "zip/zip_archive.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "common/text.h"
#include "zip/cp437.h"
#include "zip/crc32.h"

namespace kestran::zip {

namespace {

constexpr std::uint32_t kEocdSignature = 0x06054b50;
constexpr std::uint32_t kZip64EocdSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr unsigned kHostUnix = 3;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kEocdSize = 22;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EocdSize = 56;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
constexpr std::size_t kMaxComment = 0xFFFF;

constexpr std::uint16_t kFlagEncrypted = 1u << 0;
constexpr std::uint16_t kFlagUtf8 = 1u << 11;
constexpr std::uint16_t kExtraZip64 = 0x0001;
constexpr std::uint16_t kExtraAes = 0x9901;
constexpr std::uint16_t kExtraUnicodePath = 0x7075;

std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t le64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(le32(p)) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
}

Unexpected<std::string> invalid(std::string_view detail) {
    return fail(std::string(INVALID_ARCHIVE_PREFIX) + std::string(detail));
}
Unexpected<std::string> unsupported(std::string_view detail) {
    return fail(std::string(UNSUPPORTED_ARCHIVE_PREFIX) + std::string(detail));
}

enum class ReadStatus { Ok, Short, Error };

// Reads exactly `count` bytes at `offset`; a read failure is the reader's "i/o error".
ReadStatus read_at(BufferedFile& file, std::uint64_t offset, std::uint8_t* out, std::size_t count) {
    if (!file.seek(offset)) return ReadStatus::Error;
    auto got = file.read(out, count);
    if (!got) return ReadStatus::Error;
    return *got == count ? ReadStatus::Ok : ReadStatus::Short;
}

ReadStatus read_next(BufferedFile& file, std::uint8_t* out, std::size_t count) {
    auto got = file.read(out, count);
    if (!got) return ReadStatus::Error;
    return *got == count ? ReadStatus::Ok : ReadStatus::Short;
}

// A piece of the central directory; one that ends early makes the archive invalid.
Result<void> read_central(BufferedFile& file, std::uint8_t* out, std::size_t count) {
    switch (read_next(file, out, count)) {
        case ReadStatus::Ok:
            break;
        case ReadStatus::Short:
            return invalid("Truncated central directory");
        case ReadStatus::Error:
            return fail(ZIP_IO_ERROR_TEXT);
    }
    return {};
}

struct EndRecord {
    std::uint64_t entries = 0;
    std::uint64_t cd_size = 0;
    std::uint64_t cd_offset = 0;
    std::uint64_t archive_offset = 0;
};

Result<EndRecord> find_end_record(BufferedFile& file) {
    auto length_result = file.length();
    if (!length_result) return fail(ZIP_IO_ERROR_TEXT);
    const std::uint64_t length = *length_result;
    if (length < kEocdSize) return invalid(NO_EOCD_TEXT);

    const std::uint64_t tail_start =
        length > kEocdSize + kMaxComment ? length - (kEocdSize + kMaxComment) : 0;
    std::vector<std::uint8_t> tail(static_cast<std::size_t>(length - tail_start));
    switch (read_at(file, tail_start, tail.data(), tail.size())) {
        case ReadStatus::Ok:
            break;
        case ReadStatus::Short:
            return invalid(NO_EOCD_TEXT);
        case ReadStatus::Error:
            return fail(ZIP_IO_ERROR_TEXT);
    }

    // The last signature whose comment fits in what follows it.
    std::optional<std::size_t> found;
    for (std::size_t pos = tail.size() - kEocdSize + 1; pos-- > 0;) {
        if (le32(&tail[pos]) != kEocdSignature) continue;
        const std::size_t comment = le16(&tail[pos + 20]);
        if (pos + kEocdSize + comment <= tail.size()) {
            found = pos;
            break;
        }
    }
    if (!found) return invalid(NO_EOCD_TEXT);
    const std::uint8_t* e = &tail[*found];
    const std::uint64_t eocd_pos = tail_start + *found;

    const std::uint16_t disk = le16(e + 4);
    const std::uint16_t cd_disk = le16(e + 6);
    const std::uint16_t disk_entries = le16(e + 8);
    EndRecord end;
    end.entries = le16(e + 10);
    end.cd_size = le32(e + 12);
    end.cd_offset = le32(e + 16);

    // ZIP64: a locator right in front of the record points at the ZIP64 end record.
    bool zip64 = false;
    if (eocd_pos >= kZip64LocatorSize) {
        std::uint8_t loc[kZip64LocatorSize];
        const ReadStatus st = read_at(file, eocd_pos - kZip64LocatorSize, loc, sizeof loc);
        if (st == ReadStatus::Error) return fail(ZIP_IO_ERROR_TEXT);
        if (st == ReadStatus::Ok && le32(loc) == kZip64LocatorSignature) {
            zip64 = true;
            if (le32(loc + 4) != 0 || le32(loc + 16) > 1)
                return unsupported("Support for multi-disk files is not implemented");
            const std::uint64_t locator_pos = eocd_pos - kZip64LocatorSize;
            const std::uint64_t stated = le64(loc + 8);
            // The record normally sits right before the locator; prepended data moves it.
            std::uint8_t rec[kZip64EocdSize];
            std::uint64_t record_pos = stated;
            bool ok = stated + kZip64EocdSize <= locator_pos &&
                      read_at(file, stated, rec, sizeof rec) == ReadStatus::Ok &&
                      le32(rec) == kZip64EocdSignature;
            if (!ok && locator_pos >= kZip64EocdSize) {
                record_pos = locator_pos - kZip64EocdSize;
                const ReadStatus rs = read_at(file, record_pos, rec, sizeof rec);
                if (rs == ReadStatus::Error) return fail(ZIP_IO_ERROR_TEXT);
                ok = rs == ReadStatus::Ok && le32(rec) == kZip64EocdSignature;
            }
            if (!ok) return invalid("Could not find ZIP64 EOCD");
            if (le32(rec + 16) != 0 || le32(rec + 20) != 0 || le64(rec + 24) != le64(rec + 32))
                return unsupported("Support for multi-disk files is not implemented");
            end.entries = le64(rec + 32);
            end.cd_size = le64(rec + 40);
            end.cd_offset = le64(rec + 48);
            if (record_pos < end.cd_offset || record_pos - end.cd_offset < end.cd_size)
                return invalid("Invalid central directory size or offset");
            end.archive_offset = record_pos - end.cd_offset - end.cd_size;
        }
    }
    if (!zip64) {
        // Only here do the classic fields count: with ZIP64 they may all read 0xFFFF, and the
        // ZIP64 records above decide.
        if (disk != 0 || cd_disk != 0 || disk_entries != end.entries)
            return unsupported("Support for multi-disk files is not implemented");
        if (eocd_pos < end.cd_offset || eocd_pos - end.cd_offset < end.cd_size)
            return invalid("Invalid central directory size or offset");
        end.archive_offset = eocd_pos - end.cd_offset - end.cd_size;
    }
    return end;
}

// Applies the extra fields of a central record; `raw_name` is the stored name field.
Result<void> apply_extra(EntryInfo& entry, std::string_view raw_name, const std::uint8_t* p,
                         std::size_t size, std::uint32_t csize32, std::uint32_t usize32,
                         std::uint32_t offset32) {
    std::size_t pos = 0;
    while (pos + 4 <= size) {
        const std::uint16_t tag = le16(p + pos);
        const std::uint16_t len = le16(p + pos + 2);
        pos += 4;
        if (pos + len > size) return invalid("Extra field is too short");
        const std::uint8_t* f = p + pos;
        if (tag == kExtraZip64) {
            std::size_t at = 0;
            auto take = [&](std::uint64_t& field) -> bool {
                if (at + 8 > len) return false;
                field = le64(f + at);
                at += 8;
                return true;
            };
            if (usize32 == 0xFFFFFFFFu && !take(entry.uncompressed_size))
                return invalid("ZIP64 extra field is too short");
            if (csize32 == 0xFFFFFFFFu && !take(entry.compressed_size))
                return invalid("ZIP64 extra field is too short");
            if (offset32 == 0xFFFFFFFFu && !take(entry.header_offset))
                return invalid("ZIP64 extra field is too short");
        } else if (tag == kExtraAes) {
            if (len < 7) return invalid("AES extra field is too short");
            entry.aes = true;
            entry.method = le16(f + 5);
        } else if (tag == kExtraUnicodePath) {
            if (len < 5) return invalid("Unicode extra field is too short");
            const std::uint32_t crc = le32(f + 1);
            const std::uint32_t actual = crc32_update(
                0, reinterpret_cast<const std::uint8_t*>(raw_name.data()), raw_name.size());
            if (crc != actual) return invalid("CRC32 checksum failed on Unicode extra field");
            entry.name =
                utf8_lossy(std::string_view(reinterpret_cast<const char*>(f + 5), len - 5));
        }
        pos += len;
    }
    return {};
}

}  // namespace

Result<Archive> Archive::open(platform::File file) {
    Archive archive(std::move(file));
    BufferedFile& f = *archive.view_;
    KESTRAN_TRY_ASSIGN(const EndRecord end, find_end_record(f));
    archive.archive_offset_ = end.archive_offset;

    if (!f.seek(end.archive_offset + end.cd_offset)) return fail(ZIP_IO_ERROR_TEXT);
    // A count that the directory cannot hold is not believed for the reservation.
    archive.entries_.reserve(
        static_cast<std::size_t>(std::min<std::uint64_t>(end.entries, end.cd_size / kCentralSize)));
    std::unordered_map<std::string, std::size_t> by_name;
    std::vector<std::uint8_t> variable;
    for (std::uint64_t i = 0; i < end.entries; ++i) {
        std::uint8_t h[kCentralSize];
        KESTRAN_TRY_VOID(read_central(f, h, sizeof h));
        if (le32(h) != kCentralSignature) return invalid("Invalid Central Directory header");
        EntryInfo entry;
        entry.flags = le16(h + 8);
        entry.method = le16(h + 10);
        entry.crc32 = le32(h + 16);
        const std::uint32_t csize32 = le32(h + 20);
        const std::uint32_t usize32 = le32(h + 24);
        const std::uint32_t offset32 = le32(h + 42);
        entry.compressed_size = csize32;
        entry.uncompressed_size = usize32;
        entry.header_offset = offset32;
        entry.encrypted = (entry.flags & kFlagEncrypted) != 0;
        if ((le16(h + 4) >> 8) == kHostUnix) entry.unix_mode = (le32(h + 38) >> 16) & 07777;
        const std::size_t name_len = le16(h + 28);
        const std::size_t extra_len = le16(h + 30);
        const std::size_t comment_len = le16(h + 32);
        variable.resize(name_len + extra_len + comment_len);
        KESTRAN_TRY_VOID(read_central(f, variable.data(), variable.size()));
        const std::string_view raw_name(reinterpret_cast<const char*>(variable.data()), name_len);
        entry.name =
            (entry.flags & kFlagUtf8) != 0 ? utf8_lossy(raw_name) : cp437_to_utf8(raw_name);
        KESTRAN_TRY_VOID(apply_extra(entry, raw_name, variable.data() + name_len, extra_len,
                                     csize32, usize32, offset32));

        // One entry per name: a later record replaces the earlier one in its place.
        auto [it, inserted] = by_name.try_emplace(entry.name, archive.entries_.size());
        if (inserted) {
            archive.entries_.push_back(std::move(entry));
        } else {
            archive.entries_[it->second] = std::move(entry);
        }
    }
    return archive;
}

Result<std::unique_ptr<EntryReader>> Archive::open_entry(std::size_t index) {
    return open_entry(index, *view_);
}

Result<std::unique_ptr<EntryReader>> Archive::open_entry(std::size_t index, BufferedFile& f) const {
    const EntryInfo& entry = entries_.at(index);
    if (entry.encrypted) return unsupported(PASSWORD_REQUIRED_TEXT);

    const std::uint64_t header_pos = archive_offset_ + entry.header_offset;
    if (header_pos < entry.header_offset) return invalid(LOCAL_HEADER_TEXT);
    std::uint8_t h[kLocalSize];
    switch (read_at(f, header_pos, h, sizeof h)) {
        case ReadStatus::Ok:
            break;
        case ReadStatus::Short:
        case ReadStatus::Error:
            return fail(ZIP_IO_ERROR_TEXT);
    }
    if (le32(h) != kLocalSignature) return invalid(LOCAL_HEADER_TEXT);
    const std::uint64_t data_pos = header_pos + kLocalSize + le16(h + 26) + le16(h + 28);

    if (!method_supported(entry.method)) return unsupported(METHOD_UNSUPPORTED_TEXT);
    if (entry.aes) return fail(AES_PASSWORD_TEXT);

    if (!f.seek(data_pos)) return fail(ZIP_IO_ERROR_TEXT);
    KESTRAN_TRY_ASSIGN(auto decoder, make_decoder({entry.method, entry.uncompressed_size}));
    return std::make_unique<EntryReader>(f, entry.compressed_size, std::move(decoder), entry.crc32,
                                         entry.uncompressed_size, entry.method);
}

EntryReader::EntryReader(BufferedFile& file, std::uint64_t data_length,
                         std::unique_ptr<Decoder> decoder, std::uint32_t expected_crc,
                         std::uint64_t expected_size, std::uint16_t method)
    : input_(file, data_length),
      decoder_(std::move(decoder)),
      expected_crc_(expected_crc),
      expected_size_(expected_size),
      method_(method) {}

std::uint64_t EntryReader::decoder_memory() {
    // The bytes are only looked at: the read that follows finds them in the buffer.
    // Enough for the longest header that tells: xz's stream header and a block header.
    auto head = input_.peek(12 + 1024);
    return zip::decoder_memory(method_, head ? *head : std::span<const std::uint8_t>(),
                               expected_size_);
}

Result<std::size_t> EntryReader::read(std::uint8_t* out, std::size_t count) {
    KESTRAN_TRY_ASSIGN(const std::size_t got, decoder_->read(input_, out, count));
    if (got > 0) {
        crc_ = crc32_update(crc_, out, got);
        size_ += got;
    } else if (count > 0 && crc_ != expected_crc_) {
        return fail(CHECKSUM_TEXT);
    } else if (count > 0 && size_ != expected_size_) {
        return fail(SIZE_TEXT);
    }
    return got;
}

Result<Archive> open_archive_file(const std::filesystem::path& path) {
    KESTRAN_TRY_ASSIGN(auto file, platform::File::open_read(path));
    return Archive::open(std::move(file));
}

}  // namespace kestran::zip
