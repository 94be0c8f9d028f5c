#include <windows.h>

#include <string>

#include "common/text.h"
#include "platform/environment.h"

namespace kestran::platform {

std::optional<std::string> environment_variable(const char* name) {
    std::optional<std::u16string> wide_name = utf8_to_utf16(name);
    if (!wide_name) return std::nullopt;
    auto* wname = reinterpret_cast<const wchar_t*>(wide_name->c_str());
    // The first call sizes the buffer; the value may change in between, so loop.
    std::wstring buffer;
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        DWORD needed =
            ::GetEnvironmentVariableW(wname, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (needed == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        if (needed < buffer.size()) {
            buffer.resize(needed);
            break;
        }
        buffer.resize(needed);
    }
    // Unpaired surrogates: not valid Unicode, so the variable counts as not set.
    return utf16_to_utf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(buffer.data()), buffer.size()));
}

}  // namespace kestran::platform
