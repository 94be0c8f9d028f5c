#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/io_error.h"

namespace kestran::platform {

namespace {

// An open folder descriptor, closed at the end of its scope.
class Folder {
  public:
    explicit Folder(int fd) : fd_(fd) {}
    Folder(Folder&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Folder& operator=(Folder&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Folder() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }

  private:
    int fd_;
};

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The text for a failed open of `name` in `parent`: a link there is refused, anything else is
// the system's error (saved before the check can change errno).
std::string open_failure(int parent, const std::string& name) {
    const int saved = errno;
    struct stat st {};
    if (saved == ELOOP ||
        (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)))
        return LINK_ON_THE_WAY_TEXT;
    return io_error_text(saved);
}

Result<std::vector<std::string>> components(const std::filesystem::path& relative) {
    std::vector<std::string> names;
    for (const auto& part : relative) {
        const std::string name = part.string();
        if (name.empty() || name == "." || name == "/") continue;
        // Callers pass normalised paths; a step up could only lead out.
        if (name == "..") return fail(LINK_ON_THE_WAY_TEXT);
        names.push_back(name);
    }
    return names;
}

Result<Folder> open_root(const std::filesystem::path& root) {
    // The root itself may be a link: it is the folder the caller chose.
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail(last_io_error_text());
    return Folder(fd);
}

// Opens the folder `name` inside `parent`, creating it when it is missing.
Result<Folder> enter(const Folder& parent, const std::string& name) {
    int fd = ::openat(parent.fd(), name.c_str(), kFolderFlags);
    if (fd < 0 && errno == ENOENT) {
        if (::mkdirat(parent.fd(), name.c_str(), 0777) != 0 && errno != EEXIST)
            return fail(last_io_error_text());
        fd = ::openat(parent.fd(), name.c_str(), kFolderFlags);
    }
    if (fd < 0) return fail(open_failure(parent.fd(), name));
    return Folder(fd);
}

Result<Folder> walk(const std::filesystem::path& root, const std::vector<std::string>& names,
                    std::size_t count) {
    KESTRAN_TRY_ASSIGN(Folder folder, open_root(root));
    for (std::size_t i = 0; i < count; ++i) KESTRAN_TRY_SET(folder, enter(folder, names[i]));
    return folder;
}

}  // namespace

Result<File> File::create_truncate_beneath(const std::filesystem::path& root,
                                           const std::filesystem::path& relative) {
    KESTRAN_TRY_ASSIGN(const auto names, components(relative));
    if (names.empty()) return fail(io_error_text(EISDIR));
    KESTRAN_TRY_ASSIGN(const Folder parent, walk(root, names, names.size() - 1));
    const int fd = ::openat(parent.fd(), names.back().c_str(),
                            O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return fail(open_failure(parent.fd(), names.back()));
    return File(fd);
}

Result<void> create_folders_beneath(const std::filesystem::path& root,
                                    const std::filesystem::path& relative) {
    KESTRAN_TRY_ASSIGN(const auto names, components(relative));
    KESTRAN_TRY_ASSIGN(const Folder last, walk(root, names, names.size()));
    (void)last;
    return {};
}

}  // namespace kestran::platform
