#include <windows.h>

#include <shlobj.h>

#include "platform/known_folders.h"

namespace kestran::platform {

namespace {

std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
    PWSTR text = nullptr;
    const HRESULT hr = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &text);
    std::optional<std::filesystem::path> folder;
    if (SUCCEEDED(hr) && text != nullptr) folder = std::filesystem::path(text);
    // The text is the caller's to free, whether or not the lookup succeeded.
    ::CoTaskMemFree(text);
    return folder;
}

}  // namespace

std::optional<std::filesystem::path> roaming_app_data_dir() {
    return known_folder(FOLDERID_RoamingAppData);
}

std::optional<std::filesystem::path> local_data_dir() {
    return known_folder(FOLDERID_LocalAppData);
}

}  // namespace kestran::platform
