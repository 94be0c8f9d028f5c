/*
 * Computes a keyed 128-bit SipHash-1-3 and cuts it into the three 32-bit values that place a path
 * in the perfect-hash map. Each 8-byte word gets one round and each half of the result three more.
 * The table's displacements fit only these exact values, so a changed constant, rotation or byte
 * order would send lookups to the wrong entries.
 */
#include "config/siphash.h"

#include <string>

namespace kestran {

namespace {

inline std::uint64_t rotl(std::uint64_t x, int b) {
    return (x << b) | (x >> (64 - b));
}

struct State {
    std::uint64_t v0, v1, v2, v3;
    void round() {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }
    void compress(std::uint64_t m) {
        v3 ^= m;
        round();
        v0 ^= m;
    }
};

// Takes at most 8 bytes: a ninth would shift by 64, which is undefined.
std::uint64_t load_le(const unsigned char* p, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return v;
}

}  // namespace

Hash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view message) {
    State s{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
            k1 ^ 0x7465646279746573ull};
    s.v1 ^= 0xee;
    const auto* p = reinterpret_cast<const unsigned char*>(message.data());
    const std::size_t n = message.size();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) s.compress(load_le(p + i, 8));
    // The last word carries the 0 to 7 leftover bytes and, in its top byte, the length mod 256. An
    // 11-byte message gives one full word, then a word with 3 bytes and the 11; an empty one still
    // gets this word.
    s.compress((static_cast<std::uint64_t>(n & 0xff) << 56) | load_le(p + i, n - i));
    s.v2 ^= 0xee;
    for (int r = 0; r < 3; ++r) s.round();
    const std::uint64_t low = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
    s.v1 ^= 0xdd;
    for (int r = 0; r < 3; ++r) s.round();
    const std::uint64_t high = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
    return {low, high};
}

PathHashes path_hashes(std::uint64_t key, std::string_view path) {
    std::string message(8, '\0');
    std::uint64_t len = path.size();
    for (int i = 0; i < 8; ++i) message[i] = static_cast<char>((len >> (8 * i)) & 0xff);
    message.append(path);
    const Hash128 h = siphash13_128(0, key, message);
    return {static_cast<std::uint32_t>(h.low >> 32), static_cast<std::uint32_t>(h.low),
            static_cast<std::uint32_t>(h.high)};
}

}  // namespace kestran
