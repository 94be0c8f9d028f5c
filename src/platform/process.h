#pragma once
// Child processes: started with an argument list, inheriting the launcher's standard streams
// and environment. On Windows the list becomes one command line (see command_line.h).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace kestran {

struct SpawnOptions {
    std::filesystem::path program;                     // used as given: never searched for on PATH
    std::vector<std::string> args;                     // UTF-8, each handed over as one argument
    std::optional<std::filesystem::path> working_dir;  // nullopt: the launcher's own
    // Windows: a console program gets no console window (a GUI launcher would otherwise open
    // one for it). Nothing elsewhere.
    bool no_window = false;
};

// Exit code reported when waiting for a process fails.
inline constexpr std::int32_t WAIT_FAILED_EXIT_CODE = -1;

class ChildProcess {
  public:
    ChildProcess(ChildProcess&&) noexcept;
    ChildProcess& operator=(ChildProcess&&) noexcept;
    // Releases the handles; the process itself keeps running.
    ~ChildProcess();

    // Blocks until the process ends. The exit code as a signed 32-bit value (a Windows status
    // such as 0xC0000005 is negative; on Linux a death by signal N gives -N), or
    // WAIT_FAILED_EXIT_CODE when the wait fails.
    std::int32_t wait();

    struct Impl;
    explicit ChildProcess(std::unique_ptr<Impl> impl);

  private:
    std::unique_ptr<Impl> impl_;
};

// Fails with the system error text: "No such file or directory (os error 2)".
Result<ChildProcess> spawn_process(const SpawnOptions& options);

// The launch test of a game executable: an existing file, links followed (a dangling link
// fails), not a folder.
bool is_existing_file(const std::filesystem::path& path);

}  // namespace kestran
