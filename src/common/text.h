#pragma once
// Text helpers shared by every module. Texts are UTF-8 std::strings throughout.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestran {

// True for code points with the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// Removes White_Space characters at both ends. Input that is not valid UTF-8 is trimmed only
// of the valid characters at its ends.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

bool is_valid_utf8(std::string_view bytes);
// Invalid sequences become U+FFFD, one per maximal invalid subpart (the WHATWG rule).
std::string utf8_lossy(std::string_view bytes);

// UTF-8 to UTF-16; nullopt when the input is not valid UTF-8.
std::optional<std::u16string> utf8_to_utf16(std::string_view text);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string utf16_to_utf8_lossy(std::u16string_view text);
// UTF-16 to UTF-8; nullopt on an unpaired surrogate.
std::optional<std::string> utf16_to_utf8(std::u16string_view text);

// Decodes one code point at `pos`; on success advances `pos`. nullopt on an invalid sequence.
std::optional<char32_t> decode_utf8_at(std::string_view text, std::size_t& pos);
void append_utf8(std::string& out, char32_t c);

// Longest prefix of at most `max_bytes` bytes that ends on a character boundary.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

std::string ascii_lower(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);

}  // namespace kestran
