/*
 * Finds and loads a WebView2 library at run time and asks it for an environment. A loader library
 * beside the program is tried first; if it is absent or does not load, a runtime folder is chosen
 * from the environment variable or the registry and its library is called directly. The helpers
 * for the registry and for files are handed as callbacks to the functions that choose a runtime.
 * Errors found here are returned at once, while the environment itself arrives later through the
 * `done` handler.
 */
#include "shell/win32/webview2_loader.h"

#include <windows.h>

#include <cstdio>
#include <optional>
#include <vector>

#include "shell/win32/runtime_search.h"
#include "shell/win32/window.h"

namespace kestran::shell::win32 {

namespace {

// The first call returns the size with the terminator, the second the length without it: for
// "C:\wv" that is 6, then 5. An unset variable gives nullopt, one set to nothing an empty string.
std::optional<std::string> environment_variable(const wchar_t* name) {
    const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return std::nullopt;
    std::wstring value(size, L'\0');
    value.resize(::GetEnvironmentVariableW(name, value.data(), size));
    return narrow(value);
}

// Reads the runtime's folder from the 32-bit registry view of the given hive. A missing key or a
// value that is no string gives nullopt.
std::optional<std::string> registry_folder(Hive hive) {
    const std::wstring key = widen(std::string(RUNTIME_CLIENT_KEY));
    const std::wstring name = widen(std::string(RUNTIME_FOLDER_VALUE));
    HKEY root = hive == Hive::Machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    DWORD size = 0;
    if (::RegGetValueW(root, key.c_str(), name.c_str(), RRF_RT_REG_SZ | RRF_SUBKEY_WOW6432KEY,
                       nullptr, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    // The size is in bytes, so it is halved for characters; one more leaves room for a terminator.
    // The value is then cut at its first null, so no padding gets into the path.
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (::RegGetValueW(root, key.c_str(), name.c_str(), RRF_RT_REG_SZ | RRF_SUBKEY_WOW6432KEY,
                       nullptr, value.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    value.resize(::wcsnlen(value.c_str(), value.size()));
    return narrow(value);
}

// A folder of the same name does not count, as only a file can be loaded.
bool file_exists(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Kept loaded for the process's life: the runtime's objects live in it.
HMODULE load(const std::wstring& path) {
    // The altered search path makes Windows look for the library's own dependencies in its folder
    // instead of the program's.
    return ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

std::string hresult_text(HRESULT result) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08lx", static_cast<unsigned long>(result));
    return text;
}

}  // namespace

// The result has no trailing separator: "C:\App\run.exe" gives "C:\App". If the path cannot be
// read, it is empty.
std::wstring program_folder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        // A buffer that is too small is filled to the end and its full size returned, so only a
        // smaller length proves the path complete. Otherwise the buffer doubles, from 260 to 520
        // and so on.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return path.substr(0, path.find_last_of(L"\\/"));
}

Result<void> create_webview2_environment(
    const std::wstring& user_data_folder,
    wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
    // The loader library beside the program, through its documented export; it does its own
    // search (and honours the fixed-version folder itself).
    const std::wstring loader_path = program_folder() + L"\\WebView2Loader.dll";
    if (::GetFileAttributesW(loader_path.c_str()) != INVALID_FILE_ATTRIBUTES) {
        // A loader that is present but does not load falls through to the search below. Once it
        // has loaded, its result is final, and no other runtime is tried.
        if (HMODULE loader = load(loader_path)) {
            auto create = reinterpret_cast<wv2::CreateEnvironmentWithOptions>(
                reinterpret_cast<void*>(::GetProcAddress(loader, wv2::LOADER_EXPORT)));
            if (create == nullptr) return fail("WebView2Loader.dll lacks its export");
            const HRESULT result = create(nullptr, user_data_folder.c_str(), nullptr, done);
            if (FAILED(result))
                return fail("the WebView2 loader failed (" + hresult_text(result) + ")");
            return {};
        }
    }

    std::optional<RuntimeChoice> runtime;
    // An empty variable counts as unset. One that names a folder without a runtime is an error,
    // and the installed runtime does not step in for it.
    if (auto fixed = environment_variable(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
        fixed && !fixed->empty()) {
        runtime = choose_fixed_runtime(*fixed, file_exists);
        if (!runtime) return fail("no WebView2 runtime in " + *fixed);
    } else {
        runtime = choose_installed_runtime(registry_folder, file_exists);
        if (!runtime) return fail("the Microsoft Edge WebView2 Runtime is not installed");
    }
    HMODULE library = load(widen(runtime->dll));
    if (library == nullptr)
        return fail("cannot load " + runtime->dll + " (error " + std::to_string(::GetLastError()) +
                    ")");
    auto create = reinterpret_cast<wv2::CreateEnvironmentInternal>(
        reinterpret_cast<void*>(::GetProcAddress(library, wv2::RUNTIME_EXPORT)));
    if (create == nullptr) return fail(runtime->dll + " lacks its environment export");
    // The runtime's export takes the kind of runtime that was chosen as well as the folder and
    // handler; the loader library works that out for itself.
    const HRESULT result =
        create(true, runtime->runtime_type, user_data_folder.c_str(), nullptr, done);
    if (FAILED(result)) return fail("the WebView2 runtime failed (" + hresult_text(result) + ")");
    return {};
}

}  // namespace kestran::shell::win32
