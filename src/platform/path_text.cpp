#include "platform/path_text.h"

#include <type_traits>

#include "common/text.h"

namespace kestran {

namespace {

// A template, so that only the branch for this system's path units is compiled.
template <typename String>
std::string native_to_utf8_lossy(const String& native) {
    using Unit = typename String::value_type;
    if constexpr (sizeof(Unit) == 2) {
        return utf16_to_utf8_lossy(
            std::u16string_view(reinterpret_cast<const char16_t*>(native.data()), native.size()));
    } else {
        return utf8_lossy(std::string_view(native.data(), native.size()));
    }
}

}  // namespace

std::string path_to_utf8_lossy(const std::filesystem::path& path) {
    return native_to_utf8_lossy(path.native());
}

}  // namespace kestran
