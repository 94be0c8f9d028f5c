#pragma once
// Small helpers the Windows halves share: wide text, owned handles, the command line.

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestran::platform::win {

std::optional<std::wstring> widen(std::string_view utf8);

// `path` in the extended-length form (\\?\C:\... or \\?\UNC\server\share\...), absolute and
// normalised, once it is long enough for MAX_PATH to stop the calls that take it; a shorter
// one, or one that has no such form, as it is.
std::wstring long_path(const std::filesystem::path& path);
std::string narrow_lossy(std::wstring_view wide);

class Handle {
  public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h) {}
    Handle(Handle&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            h_ = std::exchange(other.h_, nullptr);
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }

    HANDLE get() const { return h_; }
    HANDLE* out() { return &h_; }
    explicit operator bool() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
    void reset() {
        if (*this) ::CloseHandle(h_);
        h_ = nullptr;
    }

  private:
    HANDLE h_ = nullptr;
};

// The writable command line CreateProcessW takes: the program quoted, then every argument by
// the quoting the child's argument parsing undoes. nullopt: the program path holds a quote, or
// a text is not UTF-8.
std::optional<std::wstring> command_line_for(const std::filesystem::path& program,
                                             const std::vector<std::string>& args);

// Starts `program` with only `inherit` inherited (the standard handles of `startup`).
// Returns false with the last error set.
bool create_process(const std::filesystem::path& program, std::wstring& command_line, DWORD flags,
                    const std::optional<std::filesystem::path>& working_dir, STARTUPINFOW startup,
                    const std::vector<HANDLE>& inherit, PROCESS_INFORMATION& info);

}  // namespace kestran::platform::win
