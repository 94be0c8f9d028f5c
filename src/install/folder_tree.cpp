#include "install/folder_tree.h"

#include <algorithm>

#include "common/paths.h"

namespace kestran {

namespace {

std::string key_of(std::span<const std::filesystem::path> names) {
    std::string key;
    for (const auto& name : names) {
        if (!key.empty()) key += '/';
        key += paths::path_to_utf8(name);
    }
    return key;
}

}  // namespace

FolderTree::FolderTree(platform::Folder root)
    : root_(std::make_shared<const platform::Folder>(std::move(root))) {}

Result<std::shared_ptr<const platform::Folder>> FolderTree::open(
    std::span<const std::filesystem::path> names, std::size_t entry, bool create) {
    const std::lock_guard lock(mutex_);
    if (entry != kNoEntry) {
        for (std::size_t count = 1; count <= names.size(); ++count) {
            Node& node = nodes_[key_of(names.first(count))];
            node.first_entry = std::min(node.first_entry, entry);
        }
    }
    return open_locked(names, create);
}

Result<std::shared_ptr<const platform::Folder>> FolderTree::open_locked(
    std::span<const std::filesystem::path> names, bool create) {
    if (names.empty()) return root_;
    const std::string key = key_of(names);
    // The map's nodes stay where they are while the walk up adds others.
    Node& node = nodes_[key];
    if (node.folder) {
        open_.splice(open_.begin(), open_, node.in_open);
        return node.folder;
    }
    KESTRAN_TRY_ASSIGN(const auto parent, open_locked(names.first(names.size() - 1), create));
    bool made = false;
    KESTRAN_TRY_ASSIGN(auto child, parent->open_child(names.back(), create, &made));
    if (made) {
        node.created = true;
        node.names.assign(names.begin(), names.end());
        created_.push_back(key);
    }
    node.folder = std::make_shared<const platform::Folder>(std::move(child));
    open_.push_front(key);
    node.in_open = open_.begin();
    // The least recently used handle goes; an entry still writing in that folder keeps it.
    if (open_.size() > kMaxOpen) close_locked(nodes_[open_.back()]);
    return node.folder;
}

void FolderTree::close_locked(Node& node) {
    if (!node.folder) return;
    node.folder.reset();
    open_.erase(node.in_open);
}

void FolderTree::remove_created_after(std::size_t entry) {
    const std::lock_guard lock(mutex_);
    for (auto it = created_.rbegin(); it != created_.rend(); ++it) {
        Node& node = nodes_[*it];
        if (node.first_entry <= entry) continue;
        // The folder's own handle closes first: some systems delete a folder only once no
        // handle to it is open.
        close_locked(node);
        const std::span<const std::filesystem::path> names(node.names);
        auto parent = open_locked(names.first(names.size() - 1), false);
        if (parent) (*parent)->remove_empty_folder(names.back());
    }
}

}  // namespace kestran
