#pragma once
// The single- and multi-byte legacy encodings of the Encoding Standard, through the system's
// own converters: iconv on Linux, the Windows code pages on Windows.

#include <string>
#include <string_view>

namespace kestran {

// `encoding` is a canonical name of encoding_for_label other than the UTF ones, "replacement"
// and "x-user-defined". An encoding the system cannot convert decodes as UTF-8.
std::string decode_legacy(std::string_view bytes, std::string_view encoding);

}  // namespace kestran
