// Folders and the files in them reached from an open folder handle: every name is opened
// relative to its folder's handle (NtCreateFile with a root directory), reparse points are
// opened as themselves and refused, so no symbolic link, junction or other reparse point below
// the folder is followed, and a name costs one open.

#include <windows.h>
#include <winternl.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/io_error.h"
#include "platform/windows/win_util.h"

namespace kestran::platform {

namespace {

// The open failures that the code below treats as cases of their own, such as a missing name or
// one already taken; other codes go straight into an error text.
constexpr NTSTATUS kNameNotFound = static_cast<NTSTATUS>(0xC0000034L);
constexpr NTSTATUS kNameCollision = static_cast<NTSTATUS>(0xC0000035L);
constexpr NTSTATUS kPathNotFound = static_cast<NTSTATUS>(0xC000003AL);
constexpr NTSTATUS kIsADirectory = static_cast<NTSTATUS>(0xC00000BAL);
constexpr NTSTATUS kNotADirectory = static_cast<NTSTATUS>(0xC0000103L);

// Sharing everything lets other processes read, write, rename or delete a file while a handle from
// here is open.
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Passed with every open in this namespace. Synchronous I/O makes calls on the handle finish
// before they return, and FILE_OPEN_REPARSE_POINT makes the open land on a reparse point instead
// of on its target.
constexpr ULONG kOpenSelf = FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT;

// Folder and File keep a handle as an integer; these two casts convert it for the Windows calls
// and back.
HANDLE as_handle(std::intptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}
std::intptr_t as_value(HANDLE h) {
    return reinterpret_cast<std::intptr_t>(h);
}

// NTSTATUS and Win32 codes are separate numberings, so the status is mapped first: kNameNotFound,
// for example, reads as error 2.
std::string status_text(NTSTATUS status) {
    return io_error_text(static_cast<int>(::RtlNtStatusToDosError(status)));
}

// True both when the last name is absent and when a folder on the way to it is.
bool missing(NTSTATUS status) {
    return status == kNameNotFound || status == kPathNotFound;
}

// The struct has no destructor: whoever gets an ok result must close the handle or give it to a
// File or Folder. A default status counts as success, so ok() means something only once open_at
// has filled it.
struct Opened {
    NTSTATUS status = 0;
    HANDLE handle = INVALID_HANDLE_VALUE;
    ULONG_PTR information = 0;  // what the open did: FILE_CREATED, FILE_OPENED, ...
    bool ok() const { return NT_SUCCESS(status); }
};

// Opens or creates one name, as the disposition says, and returns the raw status so that callers
// can tell a collision from a missing name.
Opened open_at(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG disposition,
               ULONG options) {
    UNICODE_STRING text;
    text.Buffer = const_cast<PWSTR>(name.c_str());
    // Counted in bytes and without the terminator: a name of 5 characters gives 10. The buffer is
    // borrowed from the name, which must outlive the call.
    text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK io{};
    Opened opened;
    // SYNCHRONIZE is added for every caller because NtCreateFile demands it together with
    // FILE_SYNCHRONOUS_IO_NONALERT.
    opened.status =
        ::NtCreateFile(&opened.handle, access | SYNCHRONIZE, &attributes, &io, nullptr,
                       FILE_ATTRIBUTE_NORMAL, kShareAll, disposition, options, nullptr, 0);
    if (!opened.ok()) opened.handle = INVALID_HANDLE_VALUE;
    opened.information = io.Information;
    return opened;
}

// The attributes of an open handle; INVALID_FILE_ATTRIBUTES when they cannot be read.
DWORD attributes_of(HANDLE h) {
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &info, sizeof info))
        return INVALID_FILE_ATTRIBUTES;
    return info.FileAttributes;
}

// Tests the reparse-point bit, which junctions and other reparse points carry as well as symbolic
// links.
bool is_link(HANDLE h) {
    const DWORD attributes = attributes_of(h);
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Splits a relative path into the names to enter one by one. Empty parts, "." and a bare root
// separator are dropped, so "a/./b/" gives a and b. ".." and a drive or server name fail, because
// they could lead out of the starting folder. A path with nothing left gives an empty list, not an
// error.
Result<std::vector<std::wstring>> components(const std::filesystem::path& relative) {
    std::vector<std::wstring> names;
    for (const auto& part : relative) {
        const std::wstring name = part.native();
        if (name.empty() || name == L"." || name == L"\\" || name == L"/") continue;
        if (name == L".." || part.has_root_name()) return fail(LINK_ON_THE_WAY_TEXT);
        names.push_back(name);
    }
    return names;
}

// Renames the open `h` to `name` in `folder`, replacing what stands there.
NTSTATUS rename_to(HANDLE h, HANDLE folder, const std::wstring& name) {
    // The handle must have been opened with DELETE access. The name follows the fixed part of the
    // structure, so its bytes are added to the buffer: "ab" adds 4.
    const std::size_t bytes = name.size() * sizeof(wchar_t);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + bytes);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = TRUE;
    // The new name is resolved against this handle, so the file lands in that folder even if the
    // folder's own path has changed meanwhile.
    info->RootDirectory = folder;
    info->FileNameLength = static_cast<DWORD>(bytes);
    std::memcpy(info->FileName, name.data(), bytes);
    IO_STATUS_BLOCK io{};
    return ::NtSetInformationFile(h, &io, info, static_cast<ULONG>(buffer.size()),
                                  FileRenameInformation);
}

// Marks the file to go away on closing. The caller still has to close the handle, which needs
// DELETE access.
NTSTATUS delete_on_close(HANDLE h) {
    FILE_DISPOSITION_INFO info{TRUE};
    IO_STATUS_BLOCK io{};
    return ::NtSetInformationFile(h, &io, &info, sizeof info, FileDispositionInformation);
}

// Takes the name `name` in `folder` away from the file that holds it: the file is renamed out
// of the way first, so that its name is free at once even while another process keeps it
// open, then deleted. A folder or a link there is refused.
Result<void> unlink_file(HANDLE folder, const std::wstring& name) {
    // DELETE serves both the rename and the deletion. All steps use this one handle, so they
    // concern the same file even if the name passes to another one meanwhile.
    Opened old = open_at(folder, name, DELETE | FILE_READ_ATTRIBUTES, FILE_OPEN, kOpenSelf);
    // Nothing to take away is success, so callers need not look first whether the name exists.
    if (missing(old.status)) return {};
    if (!old.ok()) return fail(status_text(old.status));
    const DWORD attributes = attributes_of(old.handle);
    NTSTATUS status = 0;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        ::CloseHandle(old.handle);
        return fail(LINK_ON_THE_WAY_TEXT);
    }
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ::CloseHandle(old.handle);
        return fail(io_error_text(ERROR_ACCESS_DENIED));
    }
    // The process id and tick count make a clash with another removal unlikely: "a.txt" becomes
    // something like "a.txt.kestran-old-4120-98765".
    const std::wstring aside = name + L".kestran-old-" + std::to_wstring(::GetCurrentProcessId()) +
                               L"-" + std::to_wstring(::GetTickCount64());
    (void)rename_to(old.handle, folder, aside);
    // A failed rename is no reason to stop: the file is then deleted under the name it has.
    status = delete_on_close(old.handle);
    ::CloseHandle(old.handle);
    if (!NT_SUCCESS(status)) return fail(status_text(status));
    return {};
}

// The folder `name` in `folder`, created when missing and `create` is set.
Result<HANDLE> enter(HANDLE folder, const std::wstring& name, bool create, bool* created) {
    // FILE_OPEN_IF opens or creates in one call, which leaves no gap between a check and the
    // creation.
    Opened next = open_at(folder, name, FILE_LIST_DIRECTORY | FILE_TRAVERSE,
                          create ? FILE_OPEN_IF : FILE_OPEN, FILE_DIRECTORY_FILE | kOpenSelf);
    if (next.status == kNotADirectory) {
        // A file, or a link to one, stands where a folder is needed.
        Opened what = open_at(folder, name, FILE_READ_ATTRIBUTES, FILE_OPEN, kOpenSelf);
        // This second open accepts files too and only serves to pick the error text; the call
        // fails either way.
        const bool link = what.ok() && is_link(what.handle);
        if (what.ok()) ::CloseHandle(what.handle);
        return fail(link ? LINK_ON_THE_WAY_TEXT : io_error_text(ERROR_DIRECTORY));
    }
    if (!next.ok()) return fail(status_text(next.status));
    if (is_link(next.handle)) {
        ::CloseHandle(next.handle);
        return fail(LINK_ON_THE_WAY_TEXT);
    }
    // FILE_OPEN_IF succeeds for an existing folder as well, so only this field tells whether the
    // call made it.
    if (created != nullptr) *created = next.information == FILE_CREATED;
    return next.handle;
}

}  // namespace

Result<Folder> Folder::open(const std::filesystem::path& path) {
    // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS. Links in this starting path
    // are followed.
    HANDLE h = ::CreateFileW(win::long_path(path).c_str(),
                             FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE, kShareAll, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail(io_error_text(static_cast<int>(::GetLastError())));
    return Folder(as_value(h), path);
}

// The source is left with the invalid value, so the handle keeps a single owner and is closed
// once.
Folder::Folder(Folder&& other) noexcept
    : handle_(std::exchange(other.handle_, as_value(INVALID_HANDLE_VALUE))),
      path_(std::move(other.path_)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
    // Assigning a folder to itself would otherwise close its handle and leave it without one.
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, as_value(INVALID_HANDLE_VALUE));
        path_ = std::move(other.path_);
    }
    return *this;
}

Folder::~Folder() {
    close();
}

// The handle is reset after closing, so a second call does nothing; a stale value could by then
// belong to another object.
void Folder::close() {
    if (as_handle(handle_) != INVALID_HANDLE_VALUE) ::CloseHandle(as_handle(handle_));
    handle_ = as_value(INVALID_HANDLE_VALUE);
}

// Opens each folder relative to the one before and closes that one once its successor is open. For
// "a/b" the handle held is a duplicate of this folder's, then a's, then b's, which is returned.
// Folders created on the way stay even if a later step fails.
Result<Folder> Folder::open_folder(const std::filesystem::path& relative, bool create) const {
    KESTRAN_TRY_ASSIGN(const auto names, components(relative));
    // The walk closes each handle it leaves, so it starts from a duplicate and this object's own
    // handle stays open. An empty path returns the duplicate itself.
    HANDLE duplicate = INVALID_HANDLE_VALUE;
    if (!::DuplicateHandle(::GetCurrentProcess(), as_handle(handle_), ::GetCurrentProcess(),
                           &duplicate, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return fail(io_error_text(static_cast<int>(::GetLastError())));
    // This object owns the current handle during the walk, so an early return closes it.
    Folder folder(as_value(duplicate), path_ / relative);
    for (const auto& name : names) {
        KESTRAN_TRY_ASSIGN(const HANDLE next,
                           enter(as_handle(folder.handle_), name, create, nullptr));
        ::CloseHandle(as_handle(folder.handle_));
        folder.handle_ = as_value(next);
    }
    return folder;
}

Result<Folder> Folder::open_child(const std::filesystem::path& name, bool create,
                                  bool* created) const {
    // Set first, so that a failure also reads as not created.
    if (created != nullptr) *created = false;
    KESTRAN_TRY_ASSIGN(const auto names, components(name));
    // Exactly one name is accepted: "a/b" has two and "." has none, and both fail.
    if (names.size() != 1) return fail(io_error_text(ERROR_INVALID_NAME));
    KESTRAN_TRY_ASSIGN(const HANDLE next, enter(as_handle(handle_), names[0], create, created));
    return Folder(as_value(next), path_ / name);
}

// FILE_CREATE refuses a name in use, so data does not go into an old file that others may hold
// open. DELETE access lets replace_file rename or delete through the same handle later. The
// unnamed flag has no effect here.
Result<File> Folder::create_file(const std::filesystem::path& name, bool) const {
    const HANDLE dir = as_handle(handle_);
    const std::wstring text = name.native();
    // Another process can take the name again between the removal and the next try; after three
    // collisions the call gives up.
    for (int attempt = 0; attempt < 3; ++attempt) {
        Opened created = open_at(dir, text, GENERIC_WRITE | DELETE, FILE_CREATE,
                                 FILE_NON_DIRECTORY_FILE | kOpenSelf);
        if (created.ok()) return File(as_value(created.handle));
        if (created.status != kNameCollision) return fail(status_text(created.status));
        KESTRAN_TRY_VOID(unlink_file(dir, text));
    }
    return fail(io_error_text(ERROR_FILE_EXISTS));
}

// An empty optional means that the name is missing, is a folder or is not a disk file; other
// failures are errors.
Result<std::optional<File>> Folder::open_regular(const std::filesystem::path& name) const {
    Opened opened = open_at(as_handle(handle_), name.native(), GENERIC_READ, FILE_OPEN,
                            FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY | kOpenSelf);
    if (missing(opened.status) || opened.status == kIsADirectory) return std::optional<File>();
    if (!opened.ok()) return fail(status_text(opened.status));
    // The File owns the handle from here on, so the early returns below close it.
    File file(as_value(opened.handle));
    if (is_link(opened.handle)) return fail(LINK_ON_THE_WAY_TEXT);
    if (::GetFileType(opened.handle) != FILE_TYPE_DISK) return std::optional<File>();
    return std::optional<File>(std::move(file));
}

// Keeps the content of an existing file. Unlike in open_regular, a folder or a device under the
// name is an error, since the caller is to get a file it can write.
Result<File> Folder::open_or_create(const std::filesystem::path& name) const {
    Opened opened = open_at(as_handle(handle_), name.native(), GENERIC_READ | GENERIC_WRITE,
                            FILE_OPEN_IF, FILE_NON_DIRECTORY_FILE | kOpenSelf);
    if (opened.status == kIsADirectory) return fail(io_error_text(ERROR_ACCESS_DENIED));
    if (!opened.ok()) return fail(status_text(opened.status));
    File file(as_value(opened.handle));
    if (is_link(opened.handle)) return fail(LINK_ON_THE_WAY_TEXT);
    if (::GetFileType(opened.handle) != FILE_TYPE_DISK) return fail(NOT_A_FILE_TEXT);
    return file;
}

// Writes a temporary file beside the target and renames it over the target through the still open
// handle, so a reader finds the old content or the new, not half of it: "data.json" goes through
// "data.json.tmp".
Result<void> Folder::replace_file(const std::filesystem::path& name, std::string_view bytes) const {
    std::filesystem::path temp = name;
    temp += L".tmp";
    KESTRAN_TRY_VOID(remove(temp));
    KESTRAN_TRY_ASSIGN(File file, create_file(temp));
    auto written = [&]() -> Result<void> {
        KESTRAN_TRY_VOID(file.write_all(bytes));
        KESTRAN_TRY_VOID(file.sync());
        // Only after the flush: in the other order a power cut could leave the name on a file
        // whose data never reached the disk.
        const NTSTATUS status =
            rename_to(as_handle(file.handle_), as_handle(handle_), name.native());
        if (!NT_SUCCESS(status)) return fail(status_text(status));
        return {};
    }();
    // The unfinished file goes away when its handle closes; the caller gets the error that came
    // first.
    if (!written) (void)delete_on_close(as_handle(file.handle_));
    return written;
}

Result<void> Folder::rename(const std::filesystem::path& from,
                            const std::filesystem::path& to) const {
    // No kind is asked for, so a file or a folder can be renamed, and a link is moved itself
    // rather than its target.
    Opened opened = open_at(as_handle(handle_), from.native(), DELETE, FILE_OPEN, kOpenSelf);
    if (!opened.ok()) return fail(status_text(opened.status));
    const NTSTATUS status = rename_to(opened.handle, as_handle(handle_), to.native());
    ::CloseHandle(opened.handle);
    if (!NT_SUCCESS(status)) return fail(status_text(status));
    return {};
}

Result<void> Folder::remove(const std::filesystem::path& name) const {
    return unlink_file(as_handle(handle_), name.native());
}

// Best effort: no failure is reported, so callers cannot count on the folder being gone.
void Folder::remove_empty_folder(const std::filesystem::path& name) const {
    Opened opened = open_at(as_handle(handle_), name.native(), DELETE | FILE_READ_ATTRIBUTES,
                            FILE_OPEN, FILE_DIRECTORY_FILE | kOpenSelf);
    if (!opened.ok()) return;
    // A folder that is not empty refuses to be deleted; a link is not ours to remove.
    if (!is_link(opened.handle)) (void)delete_on_close(opened.handle);
    ::CloseHandle(opened.handle);
}

Result<File> create_file_beneath(const std::filesystem::path& root,
                                 const std::filesystem::path& relative, bool executable) {
    // The whole path is checked before anything is opened, so one with ".." fails without leaving
    // new folders behind.
    KESTRAN_TRY_ASSIGN(const auto names, components(relative));
    if (names.empty()) return fail(io_error_text(ERROR_DIRECTORY));
    KESTRAN_TRY_ASSIGN(const Folder top, Folder::open(root));
    // For "a/b/c.txt" this creates a and b where missing, and c.txt is then made in b.
    KESTRAN_TRY_ASSIGN(const Folder parent, top.open_folder(relative.parent_path(), true));
    return parent.create_file(names.back(), executable);
}

// The root must exist already; an empty relative path succeeds and creates nothing.
Result<void> create_folders_beneath(const std::filesystem::path& root,
                                    const std::filesystem::path& relative) {
    KESTRAN_TRY_ASSIGN(const Folder top, Folder::open(root));
    KESTRAN_TRY_ASSIGN(const Folder last, top.open_folder(relative, true));
    (void)last;
    return {};
}

Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes) {
    // A bare file name has no parent part, so the current directory is opened for it.
    KESTRAN_TRY_ASSIGN(const Folder folder,
                       Folder::open(path.has_parent_path() ? path.parent_path() : L"."));
    return folder.replace_file(path.filename(), bytes);
}

}  // namespace kestran::platform
