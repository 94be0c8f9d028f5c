#pragma once
// Decoding of response bodies to UTF-8 by the WHATWG Encoding Standard: a byte order mark
// first, then the charset parameter of Content-Type as an encoding label, else UTF-8.
// Malformed sequences become U+FFFD.

#include <optional>
#include <string>
#include <string_view>

namespace kestran {

// The canonical name of the encoding a label names ("windows-1251" for "cp1251"), or nullopt.
std::optional<std::string> encoding_for_label(std::string_view label);

// The charset parameter of a Content-Type value, unquoted, or nullopt.
std::optional<std::string> charset_from_content_type(std::string_view content_type);

std::string decode_body_text(std::string_view bytes, std::optional<std::string_view> content_type);

}  // namespace kestran
