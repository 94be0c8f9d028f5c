// A stand-in program for the process tests: records its working folder and every argument as
// it parsed them, then writes to both pipes and exits with the code it was told. Placed under
// the names netsh.exe and powershell.exe, it records what the launcher hands those tools.
//   KESTRAN_CHILD_RECORD  file to append the record to (UTF-8): "cwd=<folder>", "console=yes"
//                         or "no" (whether it has a console window), then "arg=<argument>"
//                         lines, then "end"; arguments with a line break
//                         cannot be told apart, and the table has none
//   KESTRAN_CHILD_EXIT    exit code (decimal or 0x hexadecimal), 0 when unset
//   KESTRAN_CHILD_NOISE   bytes to write to standard output and to standard error

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::wstring variable(const wchar_t* name) {
    wchar_t buffer[32768];
    const DWORD length = ::GetEnvironmentVariableW(name, buffer, 32768);
    if (length == 0 || length >= 32768) return {};
    return std::wstring(buffer, length);
}

std::string utf8(const std::wstring& text) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                        nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                          nullptr, nullptr);
    return out;
}

void write_all(HANDLE handle, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD n = 0;
        if (!::WriteFile(handle, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &n,
                         nullptr))
            return;
        done += n;
    }
}

}  // namespace

int main() {
    const std::wstring record = variable(L"KESTRAN_CHILD_RECORD");
    if (!record.empty()) {
        std::string text;
        wchar_t cwd[MAX_PATH * 4];
        const DWORD length = ::GetCurrentDirectoryW(MAX_PATH * 4, cwd);
        text += "cwd=" + utf8(std::wstring(cwd, length)) + "\n";
        text += std::string("console=") + (::GetConsoleWindow() ? "yes" : "no") + "\n";
        int count = 0;
        wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
        for (int i = 1; i < count; ++i) text += "arg=" + utf8(argv[i]) + "\n";
        ::LocalFree(argv);
        text += "end\n";
        HANDLE file = ::CreateFileW(record.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        write_all(file, text);
        ::CloseHandle(file);
    }
    const std::wstring noise = variable(L"KESTRAN_CHILD_NOISE");
    if (!noise.empty()) {
        const std::string bytes(std::wcstoul(noise.c_str(), nullptr, 10), 'x');
        write_all(::GetStdHandle(STD_OUTPUT_HANDLE), "out:" + bytes);
        write_all(::GetStdHandle(STD_ERROR_HANDLE), "err:" + bytes);
    }
    const std::wstring code = variable(L"KESTRAN_CHILD_EXIT");
    ::ExitProcess(code.empty() ? 0 : static_cast<UINT>(std::wcstoul(code.c_str(), nullptr, 0)));
}
