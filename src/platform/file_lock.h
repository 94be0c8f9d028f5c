#pragma once
// An exclusive lock on a file, held between processes. The system releases it when its holder
// ends, however it ends, so a killed process never leaves a folder locked.

#include <filesystem>
#include <optional>

#include "common/result.h"
#include "platform/file.h"

namespace kestran::platform {

class FileLock {
  public:
    // Opens `name` in `folder`, creating it (Folder::open_or_create: no link is followed), and
    // takes the lock; nullopt at once when another holder has it. The file itself is kept:
    // removing it would let a later caller lock a new file while an old holder is busy.
    static Result<std::optional<FileLock>> try_acquire(const Folder& folder,
                                                       const std::filesystem::path& name);
    // The same, waiting until no other holder has it.
    static Result<FileLock> acquire(const Folder& folder, const std::filesystem::path& name);

  private:
    explicit FileLock(File file) : file_(std::move(file)) {}
    // Closing the handle releases the lock.
    File file_;
};

}  // namespace kestran::platform
