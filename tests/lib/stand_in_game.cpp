// Stands in for the game in the launch tests, on both systems. It writes its working folder and
// then each argument, one a line, to the file named by KESTRAN_GAME_RECORD; holds while a file
// "hold" lies beside it; ends with the code written in "exit_code" beside it (0 without one),
// or, on Linux, dies by SIGSEGV when "crash" lies beside it.

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
std::string utf8(const std::wstring& text) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                        nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                          nullptr, nullptr);
    return out;
}
#endif

// The program's own path, then the arguments, as UTF-8.
std::vector<std::string> arguments([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
#ifdef _WIN32
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(utf8(wide[i]));
    ::LocalFree(wide);
    return out;
#else
    return {argv, argv + argc};
#endif
}

fs::path own_folder() {
#ifdef _WIN32
    std::wstring path(32768, L'\0');
    path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return fs::path(path).parent_path();
#else
    return fs::read_symlink("/proc/self/exe").parent_path();
#endif
}

std::string working_folder() {
#ifdef _WIN32
    return utf8(fs::current_path().wstring());
#else
    return fs::current_path().string();
#endif
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = arguments(argc, argv);
    const fs::path folder = own_folder();
#ifdef _WIN32
    const wchar_t* record = ::_wgetenv(L"KESTRAN_GAME_RECORD");
#else
    const char* record = std::getenv("KESTRAN_GAME_RECORD");
#endif
    if (record != nullptr) {
        std::ofstream out(fs::path(record), std::ios::binary | std::ios::trunc);
        out << working_folder() << '\n';
        for (std::size_t i = 1; i < args.size(); ++i) out << args[i] << '\n';
    }
    while (fs::exists(folder / "hold")) std::this_thread::sleep_for(std::chrono::milliseconds(20));
#ifndef _WIN32
    if (fs::exists(folder / "crash")) {
        // The default action, not a sanitizer's report.
        ::signal(SIGSEGV, SIG_DFL);
        ::raise(SIGSEGV);
    }
#endif
    std::ifstream code_file(folder / "exit_code");
    const std::string code{std::istreambuf_iterator<char>(code_file), {}};
    return code.empty() ? 0 : std::atoi(code.c_str());
}
