#pragma once
// The system's modal dialogs: message boxes and the open, folder and save pickers.

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "shell/backend.h"

namespace kestran::shell::win32 {

// Whether OK was chosen.
bool message_box(HWND owner, const std::string& title, const std::string& text, bool with_cancel);

// The chosen paths, or nothing when cancelled. Needs COM on the calling thread.
Result<std::optional<std::vector<std::string>>> file_dialog(HWND owner, const FileDialogSpec& spec);

}  // namespace kestran::shell::win32
