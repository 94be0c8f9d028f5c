#pragma once
// The I/O error text of every command: the system's message followed by " (os error N)", or
// one of the fixed texts below.

#include <string>
#include <system_error>

namespace kestran {

inline constexpr const char* WRITE_ZERO_TEXT = "failed to write whole buffer";
inline constexpr const char* INVALID_UTF8_TEXT = "stream did not contain valid UTF-8";
inline constexpr const char* UNEXPECTED_EOF_TEXT = "failed to fill whole buffer";

// "No such file or directory (os error 2)".
std::string io_error_text(int os_error);
std::string io_error_text(const std::error_code& ec);
// For the last failed system call (errno).
std::string last_io_error_text();

}  // namespace kestran
