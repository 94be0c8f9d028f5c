/*
 * Turns bytes into base64 text and back, three bytes to four characters at a time, through one
 * 24-bit group. Both directions share the one alphabet, where a character's index is its 6-bit
 * value.
 */
#pragma once
// Standard base64 (RFC 4648, with padding): the tests' own, an oracle apart from the code they
// check.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestran::test {

inline constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

inline std::string base64_encode(std::string_view bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t group = 0;
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        for (std::size_t k = 0; k < 3; ++k)
            group = (group << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        // n bytes fill n + 1 characters and the rest is '='. The single byte "M" (0x4D) makes the
        // group 0x4D0000, whose indexes 19 and 16 give "TQ==".
        for (std::size_t k = 0; k < 4; ++k)
            out += k <= n ? kBase64Alphabet[(group >> (18 - 6 * k)) & 63] : '=';
    }
    return out;
}

// nullopt for a text that is not base64.
inline std::optional<std::string> base64_decode(std::string_view text) {
    // Empty text passes and decodes to an empty string, not nullopt.
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::uint32_t group = 0;
        std::size_t pad = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            std::size_t value = 0;
            // Padding counts only in the last two places of the last group. Elsewhere '=' fails
            // the alphabet lookup, and a character after padding, as in "TQ=A", is refused through
            // pad > 0.
            if (c == '=' && i + 4 == text.size() && k >= 2) {
                ++pad;
            } else if (pad > 0 || (value = kBase64Alphabet.find(c)) == std::string_view::npos) {
                return std::nullopt;
            }
            group = (group << 6) | static_cast<std::uint32_t>(c == '=' ? 0 : value);
        }
        for (std::size_t k = 0; k < 3 - pad; ++k)
            out += static_cast<char>((group >> (16 - 8 * k)) & 0xFF);
    }
    return out;
}

}  // namespace kestran::test
