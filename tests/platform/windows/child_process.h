#pragma once
// The stand-in program of the Windows process tests (child.cpp) and what it recorded.

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/text.h"
#include "platform/executable_path.h"
#include "support/temp_folder.h"

namespace kestran::test {

// Beside the test program in the build.
inline std::filesystem::path child_program() {
    return platform::current_executable_path()->parent_path() / L"kestran_test_child.exe";
}

inline void set_variable(const wchar_t* name, const std::wstring& value) {
    ::SetEnvironmentVariableW(name, value.empty() ? nullptr : value.c_str());
}

struct ChildRun {
    std::string cwd;
    bool console = false;  // had a console window
    std::vector<std::string> args;
};

// One entry per run of the child, in order.
inline std::vector<ChildRun> read_child_runs(const std::filesystem::path& record) {
    std::vector<ChildRun> runs;
    ChildRun run;
    for (auto& line : read_lines(record)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with("cwd=")) {
            run = {line.substr(4), false, {}};
        } else if (line.starts_with("console=")) {
            run.console = line == "console=yes";
        } else if (line.starts_with("arg=")) {
            run.args.push_back(line.substr(4));
        } else if (line == "end") {
            runs.push_back(run);
        }
    }
    return runs;
}

}  // namespace kestran::test
