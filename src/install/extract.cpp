#include "install/extract.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/paths.h"
#include "install/folder_tree.h"
#include "install/windows_names.h"
#include "platform/file.h"
#include "platform/io_error.h"
#include "platform/thread.h"
#include "zip/zip_archive.h"

namespace kestran {

namespace {

namespace fs = std::filesystem;

constexpr bool kWindowsPaths = fs::path::preferred_separator == '\\';
// Large pieces keep the system calls few: 256 KiB measured fastest between 64 KiB and 1 MiB,
// and it is allocated once per worker.
constexpr std::size_t kPiece = 256 * 1024;
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
// The decoders working side by side share this much memory; one entry may take all of it.
constexpr std::uint64_t kDecoderBudget = zip::LZMA_MEMORY_LIMIT;

Result<void> create_folders(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(io_error_text(ec));
    return {};
}

// A link in the destination must not carry a write out of it: such a write is refused as
// the name itself would be.
Result<void> refuse_links(Result<void> created, std::string_view name) {
    if (!created && created.error() == platform::LINK_ON_THE_WAY_TEXT)
        return fail(std::string(ZIP_TRAVERSAL_PREFIX) + std::string(name));
    return created;
}

// What an entry's name asks for, decided before anything is written.
struct Job {
    enum class Kind { Folder, PassedOver, File, Refused };
    Kind kind = Kind::PassedOver;
    std::vector<fs::path> names;  // below the destination, one a level
    bool executable = false;
    // Its path is also another entry's, or a folder of one: it waits until every entry before
    // it is done, so that the outcome is the one of entries taken one at a time.
    bool after_all_before = false;
};

// The path that conflicts are told by: letter case folded, for systems that fold it.
std::string conflict_key(std::span<const fs::path> names) {
    std::string key;
    for (const auto& name : names) {
        key += '/';
        for (char c : paths::path_to_utf8(name))
            key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return key;
}

// The jobs up to the first file entry whose name is refused (which is the last job then).
std::vector<Job> plan(const zip::Archive& archive, const fs::path& root, const fs::path& base) {
    std::vector<Job> jobs;
    jobs.reserve(archive.size());
    std::unordered_map<std::string, bool> seen;  // a path: true for a file, false for a folder
    auto below = [&](const fs::path& target) {
        std::vector<fs::path> names;
        for (const auto& part : target.lexically_relative(base))
            if (!part.empty() && part != ".") names.push_back(part);
        return names;
    };
    for (std::size_t i = 0; i < archive.size(); ++i) {
        const std::string& name = archive.entry(i).name;
        Job& job = jobs.emplace_back();
        const bool folder = !name.empty() && name.back() == '/';
        std::string stripped = name;
        while (folder && !stripped.empty() && stripped.back() == '/') stripped.pop_back();
        const auto target = safe_join(root, stripped);
        if (!target) {
            if (folder) continue;
            job.kind = Job::Kind::Refused;
            break;
        }
        job.kind = folder ? Job::Kind::Folder : Job::Kind::File;
        job.names = below(*target);
        // Only the execute bits are taken over, so a game built on Unix can be started here;
        // no other attribute of the archive reaches the disk.
        job.executable = (archive.entry(i).unix_mode & 0111) != 0;
        for (std::size_t count = 1; count <= job.names.size(); ++count) {
            const bool as_file = !folder && count == job.names.size();
            auto [it, inserted] =
                seen.try_emplace(conflict_key(std::span(job.names).first(count)), as_file);
            if (!inserted && (it->second || as_file)) job.after_all_before = true;
            if (as_file) it->second = true;
        }
    }
    return jobs;
}

// The memory of the entries that are written side by side: an entry starts once the budget
// holds its decoder and no earlier entry is still waiting for its own share, so a large one is
// never passed over for good. The first failure, in the central directory's order, cancels every
// entry after it.
class Schedule {
  public:
    explicit Schedule(std::size_t jobs) : done_(jobs, 0) {}

    bool cancelled(std::size_t job) const { return failure_.load() < job; }
    std::size_t failure() const { return failure_.load(); }

    // Waits until `need` of the budget is free and no earlier job waits, and takes it; false
    // when the job is cancelled meanwhile.
    bool start(std::size_t job, std::uint64_t need) {
        std::unique_lock lock(mutex_);
        if (free_ >= need && waiting_.empty()) {
            free_ -= need;
            return true;
        }
        waiting_.insert(job);
        changed_.wait(
            lock, [&] { return cancelled(job) || (free_ >= need && *waiting_.begin() == job); });
        waiting_.erase(job);
        changed_.notify_all();
        if (cancelled(job)) return false;
        free_ -= need;
        return true;
    }
    void give_back(std::uint64_t need) {
        const std::lock_guard lock(mutex_);
        free_ += need;
        changed_.notify_all();
    }
    // Waits until every earlier job is done; false when the job is cancelled meanwhile.
    bool wait_for_earlier(std::size_t job) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return cancelled(job) || done_before_ >= job; });
        return !cancelled(job);
    }
    void done(std::size_t job) {
        const std::lock_guard lock(mutex_);
        done_[job] = 1;
        while (done_before_ < done_.size() && done_[done_before_] != 0) ++done_before_;
        changed_.notify_all();
    }
    void failed(std::size_t job) {
        const std::lock_guard lock(mutex_);
        if (job < failure_.load()) failure_.store(job);
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::size_t> waiting_;  // jobs waiting for their share, by their order
    std::uint64_t free_ = kDecoderBudget;
    std::vector<char> done_;
    std::size_t done_before_ = 0;  // every job below it is done
    std::atomic<std::size_t> failure_{kNone};
};

struct Outcome {
    std::string error;
    ExtractFault side = ExtractFault::Destination;
    bool written = false;  // its file was created
};

// The order in which the workers take the jobs: the largest entries first, so that no long
// one starts last while the others idle; then the ones that wait for every entry before them,
// in the archive's order, so that those they wait for have all been taken.
std::vector<std::size_t> taking_order(const zip::Archive& archive, const std::vector<Job>& jobs) {
    std::vector<std::size_t> order;
    order.reserve(jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i)
        if (!jobs[i].after_all_before) order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return archive.entry(a).uncompressed_size > archive.entry(b).uncompressed_size;
    });
    for (std::size_t i = 0; i < jobs.size(); ++i)
        if (jobs[i].after_all_before) order.push_back(i);
    return order;
}

// One extraction: the jobs, taken by at most one worker per core.
class Extraction {
  public:
    Extraction(const zip::Archive& archive, std::vector<Job> jobs, const fs::path& base,
               platform::Folder top)
        : archive_(archive),
          jobs_(std::move(jobs)),
          base_(base),
          tree_(std::move(top)),
          schedule_(jobs_.size()),
          outcomes_(jobs_.size()),
          order_(taking_order(archive, jobs_)) {}

    void run() {
        if (jobs_.empty()) return;
        platform::run_workers(
            std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), jobs_.size()),
            [this] { work(); });
    }

    // The first failure, with what the entries after it wrote removed again.
    Result<void> finish(ExtractFault& side) {
        const std::size_t failed = schedule_.failure();
        if (failed == kNone) return {};
        for (std::size_t i = jobs_.size(); i-- > failed + 1;) {
            if (!outcomes_[i].written) continue;
            const auto& names = jobs_[i].names;
            auto folder =
                tree_.open(std::span(names).first(names.size() - 1), FolderTree::kNoEntry, false);
            if (folder) (void)(*folder)->remove(names.back());
        }
        tree_.remove_created_after(failed);
        side = outcomes_[failed].side;
        return fail(std::move(outcomes_[failed].error));
    }

  private:
    void work() {
        auto view = archive_.view();
        std::vector<std::uint8_t> piece(kPiece);
        for (;;) {
            const std::size_t taken = next_.fetch_add(1);
            if (taken >= order_.size()) break;
            const std::size_t i = order_[taken];
            if (schedule_.cancelled(i)) {
                schedule_.done(i);
                continue;
            }
            if (auto result = run_job(i, *view, piece); !result) {
                outcomes_[i].error = std::move(result).error();
                schedule_.failed(i);
            }
            schedule_.done(i);
        }
    }

    Result<void> run_job(std::size_t i, zip::BufferedFile& view, std::vector<std::uint8_t>& piece) {
        const Job& job = jobs_[i];
        Outcome& outcome = outcomes_[i];
        // Opening an entry can fail for a folder entry as for a file entry.
        outcome.side = ExtractFault::Archive;
        KESTRAN_TRY_ASSIGN(auto reader, archive_.open_entry(i, view));
        const std::string& name = archive_.entry(i).name;
        if (job.kind == Job::Kind::Refused) return fail(std::string(ZIP_TRAVERSAL_PREFIX) + name);
        outcome.side = ExtractFault::Destination;
        if (job.after_all_before && !schedule_.wait_for_earlier(i)) return {};
        if (job.kind != Job::Kind::File) {
            if (schedule_.cancelled(i) || job.kind == Job::Kind::PassedOver) return {};
            auto made = tree_.open(job.names, i, true);
            // A folder that a link would place outside is passed over like one named outside.
            if (!made && made.error() == platform::LINK_ON_THE_WAY_TEXT) return {};
            if (!made) return fail(std::move(made).error());
            return {};
        }
        const std::uint64_t need = reader->decoder_memory();
        if (!schedule_.start(i, need)) return {};
        auto copied = copy_entry(i, *reader, piece);
        schedule_.give_back(need);
        return copied;
    }

    Result<void> copy_entry(std::size_t i, zip::EntryReader& reader,
                            std::vector<std::uint8_t>& piece) {
        const Job& job = jobs_[i];
        Outcome& outcome = outcomes_[i];
        const std::string& name = archive_.entry(i).name;
        // An entry that names the destination itself gets the system's text for a folder.
        if (job.names.empty()) {
            auto refused = platform::create_file_beneath(base_, ".", job.executable);
            return refused ? Result<void>() : fail(std::move(refused).error());
        }
        const std::span<const fs::path> names(job.names);
        auto folder = tree_.open(names.first(names.size() - 1), i, true);
        if (!folder) return refuse_links(fail(std::move(folder).error()), name);
        auto created = (*folder)->create_file(names.back(), job.executable);
        if (!created) return refuse_links(fail(std::move(created).error()), name);
        outcome.written = true;
        auto out = std::move(*created);
        for (;;) {
            // A failure before this entry makes its bytes pointless: they are removed again.
            if (schedule_.cancelled(i)) return {};
            auto read = reader.read(piece.data(), piece.size());
            if (!read) outcome.side = ExtractFault::Archive;
            KESTRAN_TRY_ASSIGN(const std::size_t got, std::move(read));
            if (got == 0) break;
            KESTRAN_TRY_VOID(
                out.write_all(std::string_view(reinterpret_cast<const char*>(piece.data()), got)));
        }
        return {};
    }

    const zip::Archive& archive_;
    const std::vector<Job> jobs_;
    const fs::path& base_;
    FolderTree tree_;
    Schedule schedule_;
    std::vector<Outcome> outcomes_;
    const std::vector<std::size_t> order_;
    std::atomic<std::size_t> next_{0};
};

// Names that Windows would store under another name, or as one file, refuse the whole archive
// before anything of it is written.
Result<void> check_names_for_this_system(const zip::Archive& archive, const fs::path& root) {
    if constexpr (!kWindowsPaths) return {};
    std::vector<std::string> names;
    names.reserve(archive.size());
    for (std::size_t i = 0; i < archive.size(); ++i) names.push_back(archive.entry(i).name);
    return check_windows_entry_names(names, paths::path_to_utf8(root));
}

}  // namespace

std::optional<std::filesystem::path> safe_join(const std::filesystem::path& destination,
                                               std::string_view name) {
    auto joined = paths::contained_join(paths::path_to_utf8(destination), name);
    if (!joined) return std::nullopt;
    return paths::path_from_utf8(*joined);
}

std::filesystem::path normalize_path(const std::filesystem::path& path) {
    const std::string text = paths::path_to_utf8(path);
    if constexpr (kWindowsPaths) {
        return paths::path_from_utf8(paths::windows_normalize(text));
    } else {
        return paths::path_from_utf8(paths::posix_normalize(text));
    }
}

Result<void> extract_archive(const std::filesystem::path& archive,
                             const std::filesystem::path& destination, ExtractFault* fault) {
    if (fault != nullptr) *fault = ExtractFault::Destination;
    KESTRAN_TRY_VOID(create_folders(destination));
    auto file = platform::File::open_read(archive);
    if (!file) {
        if (fault != nullptr) *fault = ExtractFault::Archive;
        return fail(std::move(file).error());
    }
    return extract_archive(std::move(*file), destination, fault);
}

Result<void> extract_archive(platform::File archive, const std::filesystem::path& destination,
                             ExtractFault* fault) {
    ExtractFault ignored;
    ExtractFault& side = fault != nullptr ? *fault : ignored;
    side = ExtractFault::Destination;
    KESTRAN_TRY_VOID(create_folders(destination));
    // Checked against the absolute folder, so that a relative or drive-relative destination
    // cannot let an absolute entry name through.
    std::error_code ec;
    fs::path root = fs::absolute(destination, ec);
    if (ec) return fail(io_error_text(ec));

    // What lies below the destination is created step by step from it, following no link;
    // the walk starts from the lexical form, the one that the names were checked against.
    const fs::path base = normalize_path(root);
    KESTRAN_TRY_VOID(create_folders(base));
    auto opened = zip::Archive::open(std::move(archive));
    if (!opened) {
        side = ExtractFault::Archive;
        return fail(std::move(opened).error());
    }
    // Every name is checked before anything is written.
    if (auto named = check_names_for_this_system(*opened, root); !named) {
        side = ExtractFault::Archive;
        return named;
    }
    std::vector<Job> jobs = plan(*opened, root, base);
    KESTRAN_TRY_ASSIGN(auto top, platform::Folder::open(base));
    Extraction extraction(*opened, std::move(jobs), base, std::move(top));
    extraction.run();
    return extraction.finish(side);
}

}  // namespace kestran
