/*
 * Hashes a byte string in one call and writes digests as hexadecimal text, two characters for each
 * byte.
 */
#include "platform/sha256.h"

namespace kestran::platform {

std::string digest_hex(const Sha256::Digest& digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex(digest.size() * 2, '0');
    for (std::size_t i = 0; i < digest.size(); ++i) {
        // High half first: 0x3C becomes "3c".
        hex[2 * i] = kHex[digest[i] >> 4];
        hex[2 * i + 1] = kHex[digest[i] & 0xF];
    }
    return hex;
}

std::string sha256_hex(std::string_view bytes) {
    Sha256 sha;
    sha.update(bytes.data(), bytes.size());
    return digest_hex(sha.finish());
}

}  // namespace kestran::platform
