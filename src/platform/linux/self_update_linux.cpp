#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "platform/io_error.h"
#include "platform/self_update.h"

namespace kestran::platform {

namespace {

std::string errno_text(int code) {
    return io_error_text(code);
}

// Replaces `target` with `bytes` so that no moment exists where it is missing or half written:
// a temporary file in the same folder, made executable, flushed, then renamed over it.
Result<void> replace_executable(const std::filesystem::path& target, std::string_view bytes) {
    std::random_device random;
    const auto temp = target.parent_path() /
                      ("." + target.filename().string() + ".update-" + std::to_string(random()));
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
    if (fd < 0) return fail(errno_text(errno));
    auto abandon = [&](int code) {
        ::close(fd);
        ::unlink(temp.c_str());
        return fail(errno_text(code));
    };
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return abandon(errno);
        }
        written += static_cast<std::size_t>(n);
    }
    // Keep the permissions of the program it replaces, but always executable by its owner.
    struct stat old {};
    const mode_t mode = ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) | S_IRWXU : 0755;
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) return abandon(errno);
    if (::close(fd) != 0) {
        ::unlink(temp.c_str());
        return fail(errno_text(errno));
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int code = errno;
        ::unlink(temp.c_str());
        return fail(errno_text(code));
    }
    return {};
}

}  // namespace

std::string update_target() {
    utsname name{};
    std::string arch = ::uname(&name) == 0 ? name.machine : "x86_64";
    if (arch == "amd64") arch = "x86_64";
    return "linux-" + arch;
}

// The restart, when one is due, is the caller's: the same process image replaced.
Result<InstalledUpdate> install_update(const std::filesystem::path& executable,
                                       std::string_view package,
                                       const std::optional<std::vector<std::string>>&) {
    KESTRAN_TRY_VOID(replace_executable(executable, package));
    return InstalledUpdate::replaced;
}

Result<void> restart_as(const std::filesystem::path& program,
                        const std::vector<std::string>& args) {
    std::vector<std::string> owned;
    owned.reserve(args.size() + 1);
    owned.push_back(program.string());
    owned.insert(owned.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : owned) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    return fail(errno_text(errno));
}

}  // namespace kestran::platform
