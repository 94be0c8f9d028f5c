#pragma once
// Runs a program without a window and collects everything it writes.

#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"

namespace kestran::platform {

struct CapturedProcess {
    int exit_code = 0;  // Linux: a death by signal N reads as 128 + N; Windows: signed 32 bits
    std::string out;    // raw bytes of standard output
    std::string err;    // raw bytes of standard error
};

// Both pipes are read while the program runs, so neither can fill up and stall it; waits
// for the exit with no time-out. The error is the system's text for a start that failed.
Result<CapturedProcess> run_captured_process(const std::filesystem::path& program,
                                             const std::vector<std::string>& arguments);

}  // namespace kestran::platform
