/*
 * Looks up assets and page hash records by path in hash tables, and unpacks asset data on demand.
 * A keyed hash of the path picks a displacement, which together with the hash picks one entry. A
 * path that was not stored also leads to an entry, so the stored path is compared before anything
 * is returned.
 */
#include "config/asset_table.h"

#include <brotli/decode.h>

#include <vector>

#include "config/siphash.h"

namespace kestran {

std::optional<std::string> brotli_decode(std::string_view stream) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (state == nullptr) return std::nullopt;
    std::string out;
    // Starting at 64 or more gives the doubling below something to grow from, even for an empty
    // stream.
    out.resize(std::max<std::size_t>(stream.size(), 64));
    std::size_t avail_in = stream.size();
    const auto* next_in = reinterpret_cast<const std::uint8_t*>(stream.data());
    std::size_t written = 0;
    BrotliDecoderResult result;
    do {
        if (written == out.size()) out.resize(out.size() * 2);
        std::size_t avail_out = out.size() - written;
        // Recomputed in each round because resize may have moved the buffer.
        auto* next_out = reinterpret_cast<std::uint8_t*>(out.data() + written);
        result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out,
                                               nullptr);
        // The decoder lowers avail_out by what it wrote, so the remainder gives the new total.
        written = out.size() - avail_out;
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    // Freed before the result is judged, so both outcomes release it. A truncated stream ends the
    // loop asking for more input and is refused below.
    BrotliDecoderDestroyInstance(state);
    // Trailing bytes after the stream's end are corruption too.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
    out.resize(written);
    return out;
}

std::optional<std::string> AssetTable::get(std::string_view path) const {
    // An empty table would make the modulo below divide by zero.
    if (entries.empty() || displacements.empty()) return std::nullopt;
    const PathHashes h = path_hashes(key, path);
    const Displacement& d = displacements[h.g % displacements.size()];
    const AssetEntry& entry =
        entries[displaced_index(h, d.d1, d.d2, static_cast<std::uint32_t>(entries.size()))];
    if (entry.path != path) return std::nullopt;
    return brotli_decode(entry.data);
}

// Passes the data as stored, still compressed, unlike get.
void AssetTable::for_each(const std::function<void(std::string_view, std::string_view)>& fn) const {
    for (const auto& entry : entries) fn(entry.path, entry.data);
}

std::vector<HashRecord> AssetTable::hashes_for(std::string_view page) const {
    // The shared script hashes come first for any page; an unknown page gets only these.
    std::vector<HashRecord> out(script_hashes.begin(), script_hashes.end());
    // An empty page map is never hashed.
    if (pages.entries.empty() || pages.displacements.empty()) return out;
    const PathHashes h = path_hashes(pages.key, page);
    const Displacement& d = pages.displacements[h.g % pages.displacements.size()];
    const PageHashEntry& entry = pages.entries[displaced_index(
        h, d.d1, d.d2, static_cast<std::uint32_t>(pages.entries.size()))];
    if (entry.path == page) out.insert(out.end(), entry.records.begin(), entry.records.end());
    return out;
}

}  // namespace kestran
