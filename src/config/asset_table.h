#pragma once
// The built front end, compiled in: a perfect-hash map from path to a brotli stream, plus the
// SHA-256 source texts of every script.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestran {

struct AssetEntry {
    std::string_view path;  // "/index.html"
    std::string_view data;  // brotli stream
};

struct HashRecord {
    enum class Kind { Script, Style };
    Kind kind;
    std::string_view text;  // "'sha256-…'"
};

struct Displacement {
    std::uint32_t d1, d2;
};

struct PageHashEntry {
    std::string_view path;
    std::span<const HashRecord> records;
};

struct PageHashMap {
    std::uint64_t key = 0;
    std::span<const Displacement> displacements;
    std::span<const PageHashEntry> entries;
};

using ScriptHashList = std::span<const HashRecord>;

struct AssetTable {
    std::uint64_t key = 0;
    std::span<const Displacement> displacements;
    std::span<const AssetEntry> entries;
    ScriptHashList script_hashes;
    PageHashMap pages;

    // The decoded bytes of the entry with exactly this path; nothing when there is none or its
    // stream does not decode. Decodes afresh every time.
    std::optional<std::string> get(std::string_view path) const;
    // Every entry with its stored bytes, in entry order.
    void for_each(
        const std::function<void(std::string_view path, std::string_view stored)>& fn) const;
    // The script hashes, then the records the page map holds for that page.
    std::vector<HashRecord> hashes_for(std::string_view page) const;
};

// Decodes one brotli stream; nothing on a decoding error.
std::optional<std::string> brotli_decode(std::string_view stream);

// The front end compiled into the launcher.
const AssetTable& embedded_assets();

}  // namespace kestran
