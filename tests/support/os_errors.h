#pragma once
// The system's own code for each failure the tests bring about, as commands report it (see
// platform/io_error.h): errno on Linux, the Windows error code on Windows.

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

namespace kestran::test {

#ifdef _WIN32
inline constexpr int kNoSuchFile = ERROR_FILE_NOT_FOUND;
// Opening a folder as a file.
inline constexpr int kIsAFolder = ERROR_ACCESS_DENIED;
// Opening a file as a folder.
inline constexpr int kNotAFolder = ERROR_DIRECTORY;
// A file another handle holds without sharing it.
inline constexpr int kUnreadable = ERROR_SHARING_VIOLATION;
#else
inline constexpr int kNoSuchFile = ENOENT;
inline constexpr int kIsAFolder = EISDIR;
inline constexpr int kNotAFolder = ENOTDIR;
// A file without read permission.
inline constexpr int kUnreadable = EACCES;
#endif

}  // namespace kestran::test
