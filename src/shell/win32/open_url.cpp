#include "shell/win32/open_url.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "shell/channel.h"
#include "shell/win32/run_key.h"
#include "shell/win32/window.h"

namespace kestran::shell::win32 {

Result<void> open_url(const std::string& url) {
    if (!is_external_url(url))
        return fail("only http, https, mailto and tel addresses can be opened");
    const auto result = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // Values up to 32 are errors, most of them system error codes.
    if (result <= 32) return fail(system_error_text(static_cast<unsigned long>(result)));
    return {};
}

}  // namespace kestran::shell::win32
