/*
 * Implements File as the sole owner of a Win32 handle, and adds up the size of a folder tree.
 * INVALID_HANDLE_VALUE marks a File that holds nothing: moving from one leaves that value behind,
 * and closing sets it. Failures carry the system's error text. One system call transfers at most 1
 * GiB, so write_all loops, while the read methods may return less than was asked for.
 */
#include <windows.h>

#include <utility>
#include <vector>

#include "platform/file.h"
#include "platform/io_error.h"
#include "platform/windows/win_util.h"

namespace kestran::platform {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Call it straight after the failed call, since another system call may overwrite the thread's
// last error.
std::string last_error_text() {
    return io_error_text(static_cast<int>(::GetLastError()));
}

HANDLE as_handle(std::intptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}

}  // namespace

Result<File> File::create_truncate(const std::filesystem::path& path) {
    HANDLE h = ::CreateFileW(win::long_path(path).c_str(), GENERIC_WRITE, kShareAll, nullptr,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail(last_error_text());
    return File(reinterpret_cast<std::intptr_t>(h));
}

Result<File> File::open_read(const std::filesystem::path& path) {
    HANDLE h =
        ::CreateFileW(win::long_path(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail(last_error_text());
    return File(reinterpret_cast<std::intptr_t>(h));
}

// A path whose attributes cannot be read, or a folder, gives an empty optional and not an error.
// If the file vanishes between that check and the opening, the error of open_read comes back
// instead.
Result<std::optional<File>> File::open_regular_read(const std::filesystem::path& path) {
    const DWORD attributes = ::GetFileAttributesW(win::long_path(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return std::optional<File>();
    KESTRAN_TRY_ASSIGN(File file, open_read(path));
    // A device or a pipe that took the file's place: not a file of the folder.
    if (::GetFileType(as_handle(file.handle_)) != FILE_TYPE_DISK) return std::optional<File>();
    return std::optional<File>(std::move(file));
}

File::File(File&& other) noexcept
    : handle_(std::exchange(other.handle_, reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE))) {
}

File& File::operator=(File&& other) noexcept {
    // Without this test, assigning a File to itself would close the handle it is meant to keep.
    if (this != &other) {
        close();
        handle_ =
            std::exchange(other.handle_, reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE));
    }
    return *this;
}

File::~File() {
    close();
}

void File::close() {
    if (as_handle(handle_) != INVALID_HANDLE_VALUE) ::CloseHandle(as_handle(handle_));
    handle_ = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
}

Result<void> File::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        // WriteFile takes a 32-bit count, so larger data goes in pieces: 5 GiB needs at least five
        // rounds.
        DWORD want = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!::WriteFile(as_handle(handle_), bytes.data(), want, &written, nullptr)) {
            return fail(last_error_text());
        }
        // A write that succeeds but takes no bytes would otherwise repeat forever.
        if (written == 0) return fail(WRITE_ZERO_TEXT);
        bytes.remove_prefix(written);
    }
    return {};
}

Result<std::size_t> File::read(char* buffer, std::size_t size) {
    DWORD want = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD got = 0;
    if (!::ReadFile(as_handle(handle_), buffer, want, &got, nullptr)) {
        // A pipe whose writing end is closed counts as the end of the data, reported as 0 like the
        // end of a file.
        if (::GetLastError() == ERROR_BROKEN_PIPE) return std::size_t{0};
        return fail(last_error_text());
    }
    return static_cast<std::size_t>(got);
}

Result<std::size_t> File::read_at(char* buffer, std::size_t size, std::uint64_t offset) const {
    DWORD want = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD got = 0;
    OVERLAPPED at{};
    // The offset is passed in two halves: 0x100000010 becomes Offset 0x10 and OffsetHigh 1. On a
    // synchronous handle such a read also moves the file position, so a later read() continues
    // from there.
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    if (!::ReadFile(as_handle(handle_), buffer, want, &got, &at)) {
        // With an explicit offset, reading at or past the end is reported as this error, so it is
        // turned into 0 bytes.
        if (::GetLastError() == ERROR_HANDLE_EOF) return std::size_t{0};
        return fail(last_error_text());
    }
    return static_cast<std::size_t>(got);
}

Result<void> File::sync() {
    if (!::FlushFileBuffers(as_handle(handle_))) return fail(last_error_text());
    return {};
}

Result<std::uint64_t> File::size() const {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(as_handle(handle_), &size)) return fail(last_error_text());
    return static_cast<std::uint64_t>(size.QuadPart);
}

namespace {

// Adds up file sizes depth first. `ancestors` holds the folders from the starting path down to the
// current one, so each call must remove what it added before returning. The first failure ends the
// whole walk.
Result<std::uint64_t> walk(const std::filesystem::path& path,
                           std::vector<std::filesystem::path>& ancestors) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) {
        auto size = fs::file_size(path, ec);
        if (ec) return fail(io_error_text(ec));
        return static_cast<std::uint64_t>(size);
    }
    // A link or junction leading back to a folder being walked counts as 0, which stops endless
    // recursion. Only the current chain is compared, so a folder reached by two separate branches
    // is counted twice.
    for (const auto& seen : ancestors) {
        if (fs::equivalent(seen, path, ec)) return std::uint64_t{0};
    }
    // A path that is neither a regular file nor a folder, such as a missing one, fails here.
    fs::directory_iterator it(path, ec);
    if (ec) return fail(io_error_text(ec));
    ancestors.push_back(path);
    std::uint64_t total = 0;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        auto size = walk(it->path(), ancestors);
        if (!size) {
            ancestors.pop_back();
            return size;
        }
        total += *size;
    }
    ancestors.pop_back();
    // A failed increment turns the iterator into the end iterator, so the loop stops as if
    // finished and only `ec` tells the difference.
    if (ec) return fail(io_error_text(ec));
    return total;
}

}  // namespace

Result<std::uint64_t> tree_size(const std::filesystem::path& path) {
    std::vector<std::filesystem::path> ancestors;
    return walk(path, ancestors);
}

}  // namespace kestran::platform
