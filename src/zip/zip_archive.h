#pragma once
// Our ZIP reader: the end-of-central-directory record (ZIP64 included), the central
// directory, names, local headers, and the decoded bytes of one entry at a time.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "zip/buffered_file.h"
#include "zip/decoder.h"

namespace kestran::zip {

inline constexpr std::string_view INVALID_ARCHIVE_PREFIX = "invalid Zip archive: ";
inline constexpr std::string_view UNSUPPORTED_ARCHIVE_PREFIX = "unsupported Zip archive: ";
inline constexpr const char* ZIP_IO_ERROR_TEXT = "i/o error";
inline constexpr const char* NO_EOCD_TEXT = "Could not find EOCD";
inline constexpr const char* PASSWORD_REQUIRED_TEXT = "Password required to decrypt file";
inline constexpr const char* METHOD_UNSUPPORTED_TEXT = "Compression method not supported";
inline constexpr const char* LOCAL_HEADER_TEXT = "Invalid local file header";
inline constexpr const char* AES_PASSWORD_TEXT = "provided password is incorrect";
inline constexpr const char* CHECKSUM_TEXT = "Invalid checksum";
inline constexpr const char* SIZE_TEXT = "Invalid size";

struct EntryInfo {
    std::string name;  // decoded to UTF-8
    std::uint16_t flags = 0;
    std::uint16_t method = 0;  // for AES entries, the method inside the AES field
    std::uint32_t crc32 = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t header_offset = 0;
    bool encrypted = false;
    bool aes = false;
    // Permission bits of an entry written on a Unix system; 0 when the archive does not say.
    std::uint32_t unix_mode = 0;
};

class Archive;

// The decoded bytes of one entry. The CRC-32 and the size that the central directory states
// are checked by the read that finds the end.
class EntryReader {
  public:
    EntryReader(BufferedFile& file, std::uint64_t data_length, std::unique_ptr<Decoder> decoder,
                std::uint32_t expected_crc, std::uint64_t expected_size,
                std::uint16_t method = METHOD_STORED);
    // Up to `count` bytes; 0 at the end (after a matching checksum).
    Result<std::size_t> read(std::uint8_t* out, std::size_t count);
    // About what decoding the entry takes in memory (decoder_memory); before the first read.
    std::uint64_t decoder_memory();

  private:
    CompressedInput input_;
    std::unique_ptr<Decoder> decoder_;
    std::uint32_t expected_crc_;
    std::uint32_t crc_ = 0;
    std::uint64_t expected_size_;
    std::uint64_t size_ = 0;
    std::uint16_t method_;
};

class Archive {
  public:
    // Reads the end records and the central directory. Errors carry the two prefixes, or are
    // "i/o error" when the file cannot be read.
    static Result<Archive> open(platform::File file);

    std::size_t size() const { return entries_.size(); }
    const EntryInfo& entry(std::size_t index) const { return entries_[index]; }

    // Refuses encrypted entries and unknown methods and checks the local header. The reader
    // reads through the archive's own view, so only one such reader may be in use at a time; it
    // must not outlive the archive.
    Result<std::unique_ptr<EntryReader>> open_entry(std::size_t index);
    // The same through `view`, a view of this archive's file that the reader then uses: each
    // thread that reads entries at the same time as others brings its own.
    Result<std::unique_ptr<EntryReader>> open_entry(std::size_t index, BufferedFile& view) const;
    // A new view of the archive's file, for open_entry.
    std::unique_ptr<BufferedFile> view() const { return std::make_unique<BufferedFile>(file_); }

  private:
    explicit Archive(platform::File file)
        : file_(std::make_shared<const platform::File>(std::move(file))), view_(view()) {}

    std::shared_ptr<const platform::File> file_;
    std::unique_ptr<BufferedFile> view_;
    std::uint64_t archive_offset_ = 0;  // bytes in front of the archive (self-extractors)
    std::vector<EntryInfo> entries_;
};

// Opens the file for reading and hands it to the reader. The file error is the I/O text.
Result<Archive> open_archive_file(const std::filesystem::path& path);

}  // namespace kestran::zip
