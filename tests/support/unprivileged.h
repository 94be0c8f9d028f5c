#pragma once
// Runs a check where file permissions apply. Root bypasses them, so as root the body runs in a
// forked child that has switched to the user "nobody"; its text comes back through a pipe.
// And a check while a file cannot be read, on both systems.

#ifdef _WIN32
#include <windows.h>
#else
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kestran::test {

struct UnprivilegedRun {
    std::optional<std::string> output;  // nullopt: could not run without privileges
    std::string why_not;
};

#ifndef _WIN32

inline UnprivilegedRun run_unprivileged(const std::function<std::string()>& body) {
    if (::geteuid() != 0) return {body(), {}};
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr)
        return {std::nullopt, "running as root and there is no user \"nobody\" to switch to"};
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;

    int fds[2];
    if (::pipe(fds) != 0) return {std::nullopt, "pipe failed"};
    const pid_t pid = ::fork();
    if (pid < 0) return {std::nullopt, "fork failed"};
    if (pid == 0) {
        ::close(fds[0]);
        std::string out;
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
            out = std::string(1, '\x01') + "cannot switch to the user \"nobody\"";
        } else {
            out = body();
        }
        const char* p = out.data();
        std::size_t left = out.size();
        while (left > 0) {
            ssize_t n = ::write(fds[1], p, left);
            if (n <= 0) break;
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status)) return {std::nullopt, "the unprivileged child did not finish"};
    if (!out.empty() && out[0] == '\x01')
        return {std::nullopt, "running as root and " + out.substr(1)};
    return {out, {}};
}

#endif

// Runs `body` while `file` cannot be read: on Linux with no permission to read it, where
// permissions apply (as above); on Windows while another handle holds it without sharing it.
// The error a reader then meets is kUnreadable of os_errors.h.
inline UnprivilegedRun run_with_unreadable_file(const std::filesystem::path& file,
                                                const std::function<std::string()>& body) {
#ifdef _WIN32
    const HANDLE held = ::CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) return {std::nullopt, "cannot hold the file unshared"};
    std::string out = body();
    ::CloseHandle(held);
    return {out, {}};
#else
    std::filesystem::permissions(file, std::filesystem::perms::none);
    return run_unprivileged(body);
#endif
}

}  // namespace kestran::test
