#pragma once
// A small ZIP writer for building test archives with every method through the same libraries
// the reader decodes with, and with the damage a test needs.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestran::test {

struct TestEntry {
    std::string name;  // raw bytes of the name field
    std::string data;  // the uncompressed content
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    std::string central_extra;
    // Compressed bytes to store as they are; otherwise `data` is compressed with `method`.
    std::optional<std::string> compressed;
    std::optional<std::uint32_t> crc;   // a wrong one on purpose
    std::optional<std::uint64_t> size;  // an uncompressed size other than data's, on purpose
    bool zip64 = false;                 // sizes and offset in the ZIP64 extra field
    bool lzma_end_marker = true;
    bool break_local_signature = false;
    std::uint32_t external_attributes = 0;  // Unix mode in the high half
};

struct ZipOptions {
    std::string comment;
    std::string prefix;  // bytes in front of the archive
    bool zip64_end = false;
    std::uint16_t disk_number = 0;        // in the classic end record
    std::uint32_t zip64_disk_number = 0;  // in the ZIP64 end record, and the locator's count
};

std::string build_zip(const std::vector<TestEntry>& entries, const ZipOptions& options = {});

// Compresses with a method the reader decodes (not deflate64: see Deflate64Writer).
std::string compress(std::uint16_t method, std::string_view data, bool lzma_end_marker = true);

std::uint32_t crc32_of(std::string_view data);

std::string extra_field(std::uint16_t tag, std::string_view body);
std::string unicode_path_extra(std::string_view raw_name, std::string_view utf8_name,
                               std::optional<std::uint32_t> crc = std::nullopt);
std::string aes_extra(std::uint16_t inner_method);

// Hand-built deflate64 streams: fixed-code blocks from literals and matches, and stored
// blocks. It also keeps the bytes the stream decodes to.
class Deflate64Writer {
  public:
    void literals(std::string_view bytes);
    void match(std::uint32_t length, std::uint32_t distance);  // 3..65538, 1..65536
    void end_fixed_block(bool last);
    void stored_block(std::string_view bytes, bool last);
    std::string stream() const;
    const std::string& decoded() const { return decoded_; }

  private:
    void bits(std::uint32_t value, unsigned count);
    void huffman(std::uint32_t code, unsigned length);
    void symbol(unsigned sym);
    void begin_fixed();

    std::string out_;
    std::uint64_t acc_ = 0;
    unsigned n_ = 0;
    bool in_fixed_ = false;
    std::string decoded_;
};

}  // namespace kestran::test

#include <filesystem>

namespace kestran::test {

// A fresh folder under the system's temporary folder, removed with its contents at the end.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

void write_file(const std::filesystem::path& path, std::string_view bytes);
std::string read_file(const std::filesystem::path& path);
// Deterministic text of words, compressible but without long repeats.
std::string word_text(std::size_t size, std::uint32_t seed);
std::string random_bytes(std::size_t size, std::uint32_t seed);

}  // namespace kestran::test
