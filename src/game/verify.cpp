#include "game/verify.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "common/paths.h"
#include "common/text.h"
#include "game/game_paths.h"
#include "platform/file.h"
#include "platform/sha256.h"
#include "platform/thread.h"

namespace kestran {

namespace {

constexpr std::size_t kBlockSize = 64 * 1024;

// A name that Windows would read as a device, a stream or another file's name.
bool unstorable_here(std::string_view relative) {
    if constexpr (std::filesystem::path::preferred_separator == '\\')
        return paths::windows_unstorable_component(relative).has_value();
    return false;
}

unsigned hash_threads() {
    return std::max(1u, std::thread::hardware_concurrency());
}

struct Sha256 {
    platform::Sha256 sha;
    std::unique_ptr<char[]> block = std::make_unique<char[]>(kBlockSize);

    Result<std::string> file_hex(const std::filesystem::path& path) {
        auto file = platform::File::open_read(path);
        if (!file) return fail(std::move(file).error());
        return file_hex(*file);
    }

    Result<std::string> file_hex(platform::File& file) {
        sha.finish();  // drops what an earlier file that failed to read left behind
        for (;;) {
            auto got = file.read(block.get(), kBlockSize);
            if (!got) return fail(std::move(got).error());
            if (*got == 0) break;
            sha.update(block.get(), *got);
        }
        return platform::digest_hex(sha.finish());
    }
};

enum class Outcome : std::uint8_t { Match, Failed, Error };

struct Slot {
    Outcome outcome = Outcome::Match;
    std::string error;
};

// One check: the entries in the list's order, a slot for each, and the hashing threads that
// take entries largest first until none is left, so that no large file starts last while the
// other threads idle. The outcome is read off the slots in the list's order, so it is the one a
// walk of one file at a time would give.
struct Check {
    static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

    Check(const std::filesystem::path& dir, const FileHashes& hashes) : install_dir(dir) {
        std::error_code ec;
        folder = paths::path_to_utf8(std::filesystem::absolute(install_dir, ec));
        entries.reserve(hashes.size());
        for (const auto& entry : hashes) entries.push_back(&entry);
        slots.resize(entries.size());
        // A size that cannot be read counts as nothing: the check itself then finds out why.
        std::vector<std::uint64_t> sizes(entries.size(), 0);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const std::string& relative = entries[i]->first;
            if (!paths::contained_join(folder, relative) || unstorable_here(relative)) continue;
            const auto size = std::filesystem::file_size(game_file_path(install_dir, relative), ec);
            sizes[i] = ec ? 0 : size;
        }
        order.resize(entries.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
    }

    // Digests run on threads of the check's own, at most one per core, while the caller only
    // waits: it may be the window's thread.
    void run() {
        platform::run_workers(std::min<std::size_t>(hash_threads(), entries.size()),
                              [this] { work(); });
    }

    void work() {
        Sha256 sha;
        for (;;) {
            const std::size_t taken = next.fetch_add(1);
            if (taken >= order.size()) break;
            // Entries after a failed read in the list's order no longer matter: the check ends
            // with the error of the first one.
            const std::size_t i = order[taken];
            if (i > first_error.load()) continue;
            check_entry(sha, i);
        }
    }

    void check_entry(Sha256& sha, std::size_t i) {
        const auto& [relative, expected] = *entries[i];
        Slot& slot = slots[i];
        const auto path = game_file_path(install_dir, relative);
        // A name that leads out of the folder or that Windows cannot hold is a failed file, and
        // so is anything there but a regular file (a FIFO would make the read wait); neither is
        // opened.
        if (!paths::contained_join(folder, relative) || unstorable_here(relative)) {
            slot.outcome = Outcome::Failed;
            return;
        }
        auto file = platform::File::open_regular_read(path);
        if (file && !*file) {
            slot.outcome = Outcome::Failed;
            return;
        }
        auto actual = file ? sha.file_hex(**file) : Result<std::string>(fail(file.error()));
        if (!actual) {
            slot.outcome = Outcome::Error;
            slot.error = std::move(actual).error();
            std::size_t seen = first_error.load();
            while (i < seen && !first_error.compare_exchange_weak(seen, i)) {
            }
            return;
        }
        if (!ascii_iequals(*actual, trim(expected))) slot.outcome = Outcome::Failed;
    }

    const std::filesystem::path& install_dir;
    std::string folder;  // absolute, for the containment test
    std::vector<const FileHashes::value_type*> entries;
    std::vector<Slot> slots;
    std::vector<std::size_t> order;  // indices into `entries`, largest file first
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> first_error{kNone};
};

}  // namespace

Json IntegrityResult::to_json() const {
    Json out = Json::object();
    out["ok"] = ok;
    out["failedFiles"] = failed_files;
    out["checked"] = checked;
    return out;
}

Result<std::string> sha256_file_hex(const std::filesystem::path& path) {
    return Sha256{}.file_hex(path);
}

Result<IntegrityResult> verify_files(const std::filesystem::path& install_dir,
                                     const FileHashes& hashes) {
    Check check(install_dir, hashes);
    check.run();

    IntegrityResult result;
    for (std::size_t i = 0; i < check.entries.size(); ++i) {
        Slot& slot = check.slots[i];
        if (slot.outcome == Outcome::Error) return fail(std::move(slot.error));
        if (slot.outcome == Outcome::Failed) result.failed_files.push_back(check.entries[i]->first);
    }
    result.checked = hashes.size();
    result.ok = result.failed_files.empty();
    return result;
}

}  // namespace kestran
