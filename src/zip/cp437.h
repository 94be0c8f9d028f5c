#pragma once
// Names of entries without the UTF-8 flag are code page 437.

#include <string>
#include <string_view>

namespace kestran::zip {

std::string cp437_to_utf8(std::string_view bytes);

}  // namespace kestran::zip
