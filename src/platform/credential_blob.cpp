/*
 * Converts a secret between UTF-8 text and little-endian UTF-16 bytes, and overwrites buffers that
 * held one. Both conversions reserve room for the worst case before writing, since a reallocation
 * would free a partial copy of the secret without zeroing it. Both refuse malformed input as a
 * whole and return no partial result.
 */
#include <cstring>
#include <utility>

#include "common/text.h"
#include "platform/credential_record.h"

namespace kestran {

void secure_zero(void* data, std::size_t size) {
    auto* bytes = static_cast<volatile unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = 0;
}

void wipe(std::string& text) {
    // Growing to the present capacity cannot reallocate, and it brings the bytes past the old end
    // within reach of the zeroing; the rest of an earlier, longer text may lie there.
    text.resize(text.capacity());
    secure_zero(text.data(), text.size());
    text.clear();
}

void wipe(std::u16string& text) {
    text.resize(text.capacity());
    secure_zero(text.data(), text.size() * sizeof(char16_t));
    text.clear();
}

void wipe(std::vector<std::uint8_t>& bytes) {
    bytes.resize(bytes.capacity());
    secure_zero(bytes.data(), bytes.size());
    bytes.clear();
}

CredentialResult<SecretBytes> encode_secret_blob(std::string_view text) {
    // Two bytes per code unit: at most twice the UTF-8 size, so the buffer never reallocates.
    SecretBytes blob(text.size() * 2);
    auto put = [&blob](char16_t unit) {
        blob.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        blob.push_back(static_cast<std::uint8_t>(unit >> 8));
    };
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto c = decode_utf8_at(text, pos);
        // The units written so far are zeroed by the destructor of `blob`.
        if (!c) return unexpected(CredentialError::bad_encoding());
        // U+1F600 gives v = 0xF600, so the units are 0xD83D and 0xDE00, stored as the bytes 3D D8
        // 00 DE.
        if (*c >= 0x10000) {
            const char32_t v = *c - 0x10000;
            put(static_cast<char16_t>(0xD800 + (v >> 10)));
            put(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            put(static_cast<char16_t>(*c));
        }
    }
    return blob;
}

CredentialResult<std::string> decode_secret_blob(std::span<const std::uint8_t> blob) {
    if (blob.size() % 2 != 0) return unexpected(CredentialError::bad_encoding());
    const std::size_t units = blob.size() / 2;
    auto unit_at = [&blob](std::size_t i) {
        return static_cast<char16_t>(blob[2 * i] | (blob[2 * i + 1] << 8));
    };
    // At most three UTF-8 bytes per code unit: reserved up front so no partial copy is freed.
    std::string text;
    text.reserve(units * 3);
    for (std::size_t i = 0; i < units; ++i) {
        const char16_t unit = unit_at(i);
        char32_t c = unit;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // A high surrogate in the last unit has no partner; the 0 used in its place lies
            // outside the low range and so ends in the same error.
            const char16_t low = i + 1 < units ? unit_at(i + 1) : 0;
            if (low < 0xDC00 || low > 0xDFFF) {
                wipe(text);
                return unexpected(CredentialError::bad_encoding());
            }
            c = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            wipe(text);
            return unexpected(CredentialError::bad_encoding());
        }
        append_utf8(text, c);
    }
    return text;
}

}  // namespace kestran
