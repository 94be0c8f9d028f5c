#pragma once
// A folder of the running test's own, named after it so that what a failed run left behind
// can be found; emptied before the test starts.

#include <gtest/gtest.h>
#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include <filesystem>
#include <string>
#include <string_view>

namespace kestran::test {

inline std::filesystem::path fresh_test_folder(std::string_view prefix) {
    const auto dir = std::filesystem::temp_directory_path() /
                     (std::string(prefix) + "-" + std::to_string(getpid()) + "-" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace kestran::test
