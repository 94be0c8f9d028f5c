#include <exception>
#include <future>
#include <memory>

#include "common/runtime.h"
#include "legacy_uninstall/legacy_uninstall.h"
#include "platform/powershell.h"

namespace kestran {

namespace {

// Runs `job` on the blocking pool and waits for it. A job that is dropped before it runs, or
// throws, leaves its promise unkept and reads as the lost-job error.
template <typename T, typename Job>
Result<T> on_blocking_pool(Runtime& runtime, Job job) {
    auto task = std::make_shared<std::packaged_task<Result<T>()>>(std::move(job));
    std::future<Result<T>> done = task->get_future();
    runtime.spawn_blocking([task] { (*task)(); });
    task.reset();
    try {
        return done.get();
    } catch (const std::exception&) {
        return fail(std::string(LEGACY_JOB_LOST_TEXT));
    }
}

Result<std::uint32_t> run_legacy_script(const std::string& current_version, bool count_only) {
    // Nothing to find is found without asking a program that is not there.
    if (!platform::uninstall_entries_possible()) return 0u;
    const std::string script = build_legacy_script(current_version, count_only);
    KESTRAN_TRY_ASSIGN(auto output, run_powershell(script));
    return parse_legacy_count(output);
}

}  // namespace

Result<LegacyDetectResult> detect_legacy_launcher(Runtime& runtime, std::string current_version) {
    return on_blocking_pool<LegacyDetectResult>(
        runtime, [version = std::move(current_version)]() -> Result<LegacyDetectResult> {
            KESTRAN_TRY_ASSIGN(auto count, run_legacy_script(version, true));
            return make_detect_result(count);
        });
}

Result<LegacyUninstallResult> uninstall_legacy_launcher(Runtime& runtime,
                                                        std::string current_version) {
    return on_blocking_pool<LegacyUninstallResult>(
        runtime, [version = std::move(current_version)]() -> Result<LegacyUninstallResult> {
            KESTRAN_TRY_ASSIGN(auto count, run_legacy_script(version, false));
            return make_uninstall_result(count);
        });
}

}  // namespace kestran
