#pragma once
// The folders that one extraction opens below its destination, kept open so that a file is
// created with one open relative to its folder's handle. Every folder is reached from its
// parent's handle, following no link (platform::Folder). Threads may share one tree.

#include <cstddef>
#include <filesystem>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/result.h"
#include "platform/file.h"

namespace kestran {

class FolderTree {
  public:
    static constexpr std::size_t kNoEntry = std::numeric_limits<std::size_t>::max();
    // Handles kept open at most: far below the usual limit of 1,024 descriptors a process.
    static constexpr std::size_t kMaxOpen = 256;

    explicit FolderTree(platform::Folder root);

    // The folder `names` (one name a level) below the root, created with every missing one on
    // the way when `create` is set. Entry number `entry` is noted as needing each of them.
    Result<std::shared_ptr<const platform::Folder>> open(
        std::span<const std::filesystem::path> names, std::size_t entry, bool create);

    // Removes again the folders that this tree created and that no entry up to `entry` needed,
    // as far as they are empty, deepest first.
    void remove_created_after(std::size_t entry);

  private:
    struct Node {
        std::shared_ptr<const platform::Folder> folder;  // empty while closed
        bool created = false;
        std::vector<std::filesystem::path> names;  // of a folder that the tree created
        std::size_t first_entry = kNoEntry;
        std::list<std::string>::iterator in_open;
    };

    Result<std::shared_ptr<const platform::Folder>> open_locked(
        std::span<const std::filesystem::path> names, bool create);
    void close_locked(Node& node);

    std::mutex mutex_;
    std::shared_ptr<const platform::Folder> root_;
    std::unordered_map<std::string, Node> nodes_;  // by the names joined with "/"
    std::list<std::string> open_;                  // nodes with a handle, latest use first
    std::vector<std::string> created_;             // in the order they were made
};

}  // namespace kestran
