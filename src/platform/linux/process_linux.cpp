/*
 * Starts a program with posix_spawn and lets the caller wait for its exit code. spawn_process
 * prepares the arguments, working folder and signal mask, then stores the new pid in a
 * ChildProcess. wait collects the child once and turns its end into a single number.
 */
#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <system_error>

#include "platform/io_error.h"
#include "platform/process.h"

extern char** environ;

namespace kestran {

struct ChildProcess::Impl {
    pid_t pid = -1;
    bool reaped = false;
};

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;
ChildProcess::~ChildProcess() = default;

std::int32_t ChildProcess::wait() {
    // A moved-from object has no impl_, and a reaped pid may already belong to another process, so
    // neither may be waited for.
    if (!impl_ || impl_->reaped) return WAIT_FAILED_EXIT_CODE;
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(impl_->pid, &status, 0);
    } while (got == -1 && errno == EINTR);
    if (got != impl_->pid) return WAIT_FAILED_EXIT_CODE;
    impl_->reaped = true;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Death by signal becomes a negative number: SIGKILL, which is 9, gives -9, apart from the
    // normal exit codes 0 to 255.
    if (WIFSIGNALED(status)) return -WTERMSIG(status);
    return WAIT_FAILED_EXIT_CODE;
}

Result<ChildProcess> spawn_process(const SpawnOptions& options) {
    std::filesystem::path program = options.program;
    // The child changes folder before it executes, so a relative program would be looked for
    // in the wrong place; Windows resolves it against the launcher's folder, and so do we.
    if (options.working_dir && program.is_relative()) {
        std::error_code ec;
        auto absolute = std::filesystem::absolute(program, ec);
        if (!ec) program = std::move(absolute);
    }
    const std::string& program_text = program.native();

    std::vector<char*> argv;
    // Two extra places hold the program name in front and the null pointer that ends the list.
    argv.reserve(options.args.size() + 2);
    argv.push_back(const_cast<char*>(program_text.c_str()));
    for (const auto& arg : options.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.working_dir) {
        // The folder changes in the child only; the launcher's own current folder stays as it is.
        posix_spawn_file_actions_addchdir_np(&actions, options.working_dir->c_str());
    }
    // Worker threads may block signals; the child starts with none blocked.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    // posix_spawn returns the error number itself, so errno is not consulted.
    const int error =
        ::posix_spawn(&pid, program_text.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return fail(io_error_text(error));
    auto impl = std::make_unique<ChildProcess::Impl>();
    impl->pid = pid;
    return ChildProcess(std::move(impl));
}

}  // namespace kestran
