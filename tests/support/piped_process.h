#pragma once
// A program of the tests' own in a process of its own, its standard output read line by line
// as it writes, on both systems: POSIX processes on Linux, process handles on Windows. A thread
// reads the pipe, so that waiting for a line can give up after a while on either system.

#ifdef _WIN32
#include <windows.h>

#include "platform/windows/win_util.h"
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
extern char** environ;
#endif

namespace kestran::test {

class PipedProcess {
  public:
    // Standard error and input are the test's own.
    PipedProcess(const std::filesystem::path& program, const std::vector<std::string>& args) {
        start(program, args);
        reader_ = std::thread([this] { read_all(); });
    }
    ~PipedProcess() {
        if (running_) kill();
        reader_.join();
#ifdef _WIN32
        ::CloseHandle(out_);
#else
        ::close(out_);
#endif
    }
    PipedProcess(const PipedProcess&) = delete;
    PipedProcess& operator=(const PipedProcess&) = delete;

    // The system's id of the process.
    std::uint64_t id() const {
        return id_;
    }

    // The next line without its line break; nullopt once the output has ended, or when none
    // came within `patience`.
    std::optional<std::string> next_line(std::chrono::milliseconds patience) {
        std::unique_lock lock(mutex_);
        const auto at = [&] { return buffer_.find('\n'); };
        changed_.wait_for(lock, patience, [&] { return at() != std::string::npos || ended_; });
        const auto end = at();
        if (end == std::string::npos) return std::nullopt;
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
    }

    // Waits for the end of the process; its exit code, or -1 when it did not exit by itself.
    int wait() {
        running_ = false;
#ifdef _WIN32
        ::WaitForSingleObject(process_, INFINITE);
        DWORD code = 0;
        const bool got = ::GetExitCodeProcess(process_, &code) != 0;
        ::CloseHandle(process_);
        return got && !killed_ ? static_cast<int>(code) : -1;
#else
        int status = 0;
        if (::waitpid(pid_, &status, 0) != pid_ || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
#endif
    }

    // Ends the process at once, as a crash or the task manager would, and waits for its end.
    void kill() {
        killed_ = true;
#ifdef _WIN32
        ::TerminateProcess(process_, 137);
#else
        ::kill(pid_, SIGKILL);
#endif
        wait();
    }

  private:
#ifdef _WIN32
    void start(const std::filesystem::path& program, const std::vector<std::string>& args) {
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE write_end = nullptr;
        if (!::CreatePipe(&out_, &write_end, &inheritable, 0))
            throw std::runtime_error("CreatePipe failed");
        ::SetHandleInformation(out_, HANDLE_FLAG_INHERIT, 0);
        auto line = platform::win::command_line_for(program, args);
        if (!line) throw std::runtime_error("no command line for the arguments");
        STARTUPINFOW startup{};
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = write_end;
        startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
        startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
        std::vector<HANDLE> inherit{write_end};
        for (HANDLE h : {startup.hStdError, startup.hStdInput}) {
            DWORD flags = 0;
            if (h != nullptr && h != INVALID_HANDLE_VALUE && ::GetHandleInformation(h, &flags) &&
                (flags & HANDLE_FLAG_INHERIT) != 0)
                inherit.push_back(h);
        }
        PROCESS_INFORMATION info{};
        const bool started =
            platform::win::create_process(program, *line, 0, std::nullopt, startup, inherit, info);
        ::CloseHandle(write_end);
        if (!started) throw std::runtime_error("CreateProcessW failed");
        ::CloseHandle(info.hThread);
        process_ = info.hProcess;
        id_ = info.dwProcessId;
        running_ = true;
    }

    // Returns the bytes read, 0 at the end of the output.
    std::size_t read_some(char* into, std::size_t size) {
        DWORD n = 0;
        if (!::ReadFile(out_, into, static_cast<DWORD>(size), &n, nullptr)) return 0;
        return n;
    }
#else
    void start(const std::filesystem::path& program, const std::vector<std::string>& args) {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        const std::string path = program.string();
        std::vector<char*> argv{const_cast<char*>(path.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const int failed =
            ::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out_ = fds[0];
        if (failed != 0) throw std::runtime_error("posix_spawn failed");
        id_ = static_cast<std::uint64_t>(pid_);
        running_ = true;
    }

    std::size_t read_some(char* into, std::size_t size) {
        for (;;) {
            const ssize_t n = ::read(out_, into, size);
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) return 0;
        }
    }
#endif

    void read_all() {
        char chunk[4096];
        for (std::size_t n; (n = read_some(chunk, sizeof chunk)) > 0;) {
            std::lock_guard lock(mutex_);
            buffer_.append(chunk, n);
            changed_.notify_all();
        }
        std::lock_guard lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }

#ifdef _WIN32
    HANDLE process_ = nullptr;
    HANDLE out_ = nullptr;
#else
    pid_t pid_ = -1;
    int out_ = -1;
#endif
    std::uint64_t id_ = 0;
    bool running_ = false;
    bool killed_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string buffer_;
    bool ended_ = false;
    std::thread reader_;
};

}  // namespace kestran::test
