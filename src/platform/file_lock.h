#pragma once
// An exclusive lock on a file, held between processes. The system releases it when its holder
// ends, however it ends, so a killed process never leaves a folder locked.

#include <cstdint>
#include <filesystem>

#include "common/result.h"

namespace kestran::platform {

class FileLock {
  public:
    // Opens `path`, creating it, and waits until no other holder has it. The file itself is
    // kept: removing it would let a later caller lock a new file while an old holder is busy.
    static Result<FileLock> acquire(const std::filesystem::path& path);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

  private:
    explicit FileLock(std::intptr_t handle) : handle_(handle) {}
    void release();
    std::intptr_t handle_;
};

}  // namespace kestran::platform
