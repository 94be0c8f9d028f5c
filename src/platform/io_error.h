#pragma once
// The I/O error text of every command: the system's message followed by " (os error N)", or
// one of the fixed texts below. N is the system's own code: errno on Linux, the Windows error
// code on Windows.

#include <string>
#include <system_error>

namespace kestran {

inline constexpr const char* WRITE_ZERO_TEXT = "failed to write whole buffer";
inline constexpr const char* INVALID_UTF8_TEXT = "stream did not contain valid UTF-8";
inline constexpr const char* UNEXPECTED_EOF_TEXT = "failed to fill whole buffer";

// "No such file or directory (os error 2)" on Linux, "The system cannot find the file
// specified. (os error 2)" on Windows, for the system's own code.
std::string io_error_text(int os_error);
// System-category codes as above; generic (errno) codes as the system's nearest code.
std::string io_error_text(const std::error_code& ec);
// For the last failed C library call (errno).
std::string last_io_error_text();

}  // namespace kestran
