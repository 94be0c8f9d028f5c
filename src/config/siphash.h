#pragma once
// SipHash-1-3 with a 128-bit result, and the three values the asset map derives from it.

#include <cstdint>
#include <string_view>

namespace kestran {

struct Hash128 {
    std::uint64_t low;
    std::uint64_t high;
};

Hash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view message);

struct PathHashes {
    std::uint32_t g, f1, f2;
};

// The message is the path's length as 64-bit little-endian, then its bytes; keyed (0, key).
PathHashes path_hashes(std::uint64_t key, std::string_view path);

// (d2 + f1 * d1 + f2) mod 2^32, mod the entry count.
inline std::uint32_t displaced_index(const PathHashes& h, std::uint32_t d1, std::uint32_t d2,
                                     std::uint32_t entries) {
    return (d2 + h.f1 * d1 + h.f2) % entries;
}

}  // namespace kestran
