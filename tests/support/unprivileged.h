#pragma once
// Runs a check where file permissions apply. Root bypasses them, so as root the body runs with
// the effective user "nobody".
// And a check while a file cannot be read, on both systems.

#ifdef _WIN32
#include <windows.h>
#else
#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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
    // Only the effective ids change, so root comes back afterwards. Not a forked child: a fork of
    // a process whose other threads (the fixtures' servers and pools) may hold the allocator's
    // lock at that moment can hang in the child's first allocation.
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
    if (::getgroups(static_cast<int>(groups.size()), groups.data()) < 0) groups.clear();
    if (::setgroups(0, nullptr) != 0 || ::setegid(nobody->pw_gid) != 0 ||
        ::seteuid(nobody->pw_uid) != 0) {
        (void)::seteuid(0);
        (void)::setegid(0);
        (void)::setgroups(groups.size(), groups.data());
        return {std::nullopt, "running as root and cannot switch to the user \"nobody\""};
    }
    std::string out = body();
    if (::seteuid(0) != 0 || ::setegid(0) != 0 || ::setgroups(groups.size(), groups.data()) != 0)
        std::abort();  // the rest of the run would go on without its rights
    return {std::move(out), {}};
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
