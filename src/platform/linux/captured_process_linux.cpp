/*
 * Runs a program to its end and collects what it writes to standard output and standard error,
 * each through its own pipe. The order of steps matters: the pipes are made, the child is spawned
 * with their write ends, the parent drops its own copies, drain empties both pipes, and only then
 * is the child waited for. Waiting first could hang, since a child that has filled a pipe blocks
 * until someone reads it.
 */
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/captured_process.h"
#include "platform/io_error.h"

extern char** environ;

namespace kestran::platform {

namespace {

class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // Writing through this closes nothing that was held before, so it is meant for an empty Fd.
    int* out() { return &fd_; }

  private:
    int fd_ = -1;
};

struct Pipe {
    Fd read;
    Fd write;
};

Result<void> open_pipe(Pipe& pipe) {
    int fds[2];
    // Close-on-exec keeps the pipe ends out of programs started by other threads, which would
    // otherwise hold a write end open and delay end of file. The child still gets its streams,
    // because the copies dup2 makes do not carry the flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(last_io_error_text());
    *pipe.read.out() = fds[0];
    *pipe.write.out() = fds[1];
    return {};
}

struct FileActions {
    posix_spawn_file_actions_t actions;
    FileActions() { posix_spawn_file_actions_init(&actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
};

// Reads both pipes until each reaches end of file.
Result<void> drain(int out_fd, int err_fd, std::string& out, std::string& err) {
    std::array<pollfd, 2> fds{pollfd{out_fd, POLLIN, 0}, pollfd{err_fd, POLLIN, 0}};
    std::array<std::string*, 2> sinks{&out, &err};
    std::array<char, 65536> buffer{};
    int open_count = 2;
    while (open_count > 0) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return fail(last_io_error_text());
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            // Any event counts, not just POLLIN: a closed write end with nothing left to read may
            // report POLLHUP alone, and the read then returns 0.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
            if (n > 0) {
                sinks[i]->append(buffer.data(), static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1;  // poll skips negative descriptors
                --open_count;
            }
        }
    }
    return {};
}

}  // namespace

Result<CapturedProcess> run_captured_process(const std::filesystem::path& program,
                                             const std::vector<std::string>& arguments) {
    Pipe out_pipe;
    Pipe err_pipe;
    if (auto r = open_pipe(out_pipe); !r) return fail(r.error());
    if (auto r = open_pipe(err_pipe); !r) return fail(r.error());

    FileActions files;
    // A child that reads its input finds end of file at once instead of sharing the launcher's
    // input.
    posix_spawn_file_actions_addopen(&files.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&files.actions, out_pipe.write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&files.actions, err_pipe.write.get(), STDERR_FILENO);

    std::vector<char*> argv;
    std::string program_text = program.native();
    argv.push_back(program_text.data());
    // argv needs writable pointers, so it points into these copies; the vector must not change
    // until the spawn call returns.
    std::vector<std::string> args = arguments;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    // A bare name is looked up on PATH, as a configured "pwsh" expects.
    const bool bare_name = program_text.find('/') == std::string::npos;
    const int spawn_error = bare_name ? ::posix_spawnp(&pid, program_text.c_str(), &files.actions,
                                                       nullptr, argv.data(), environ)
                                      : ::posix_spawn(&pid, program_text.c_str(), &files.actions,
                                                      nullptr, argv.data(), environ);
    // posix_spawn returns its error number and does not report it through errno.
    if (spawn_error != 0) return fail(io_error_text(spawn_error));

    // Our copies of the write ends must go, or the reads below never see end of file.
    out_pipe.write.reset();
    err_pipe.write.reset();

    CapturedProcess result;
    auto drained = drain(out_pipe.read.get(), err_pipe.read.get(), result.out, result.err);

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return fail(last_io_error_text());
    }
    // Checked after the wait, so that a child whose output could not be drained is still reaped.
    if (!drained) return fail(drained.error());
    if (WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        // The shell's convention: a child killed by signal 9 gives 137.
        result.exit_code = 128 + WTERMSIG(status);
    }
    return result;
}

}  // namespace kestran::platform
