#pragma once
// Loads the WebView2 runtime at run time (the program links no WebView2 library): the loader
// library beside the program if there is one, else a fixed-version runtime named by
// WEBVIEW2_BROWSER_EXECUTABLE_FOLDER, else the installed Evergreen runtime.

#include <string>

#include "common/result.h"
#include "shell/win32/webview2.h"

namespace kestran::shell::win32 {

// Starts creating an environment whose data lives in `user_data_folder`; `done` gets the
// outcome. Fails at once, and never calls `done`, when no runtime is found.
Result<void> create_webview2_environment(
    const std::wstring& user_data_folder,
    wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done);

// The folder beside the running program.
std::wstring program_folder();

}  // namespace kestran::shell::win32
