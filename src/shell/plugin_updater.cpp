// The updater group: check, download, install and download_and_install on an update held as a
// resource. The network and file work runs on the blocking pool; answers and progress events
// go back through the loop thread, so a download's events always reach the page before its
// answer.

#include <filesystem>
#include <mutex>

#include "common/runtime.h"
#include "platform/executable_path.h"
#include "platform/self_update.h"
#include "shell/core.h"
#include "updater/updater.h"

namespace kestran::shell {

namespace {

// Lets the page check for an update, then download and install it under a resource id. The check
// stores the release it finds in app.resources and answers with the id; later calls look it up
// again, and a separate install needs an earlier download. Arguments and settings are read before
// the job starts, the slow work runs on a worker, and what touches the application is posted back
// to the loop. The mutex guards package, which jobs write and the calling thread reads.
struct PendingUpdate {
    updater::Release release;
    std::string current_version;
    std::mutex mutex;
    std::optional<std::string> package;  // verified bytes once downloaded
};

// Runs `task` on the loop thread while the application lives; callable from any thread, as it
// touches `app` only there.
struct LoopRef {
    // May dangle once the application has ended, so it is used only after alive has been checked
    // on the loop thread.
    Application::Impl* app;
    // Shared ownership keeps the loop object valid for posting even if the application goes first.
    std::shared_ptr<EventLoop> loop;
    std::weak_ptr<bool> alive;
};

LoopRef loop_ref(Application::Impl& app) {
    return {&app, app.loop, app.alive};
}

// The check sits inside the posted task because the application could end between posting and
// running. The task is then dropped, and a reply inside it is not sent.
void on_loop(const LoopRef& ref, std::function<void(Application::Impl&)> task) {
    run_on_loop(*ref.loop, [app = ref.app, alive = ref.alive, task = std::move(task)] {
        if (!alive.expired()) task(*app);
    });
}

// A null result means the failure has already been answered, so the caller must return without
// replying again.
std::shared_ptr<PendingUpdate> find_update(Application::Impl& app, PluginCall& call) {
    auto rid = call.args.find("rid");
    if (rid == call.args.end() || !rid->is_number_unsigned()) {
        call.reply->send(
            fail("invalid args `rid` for command `" + call.op + "`: a resource id is required"));
        return nullptr;
    }
    auto it = app.resources.find(rid->get<std::uint32_t>());
    if (it == app.resources.end() || !it->second) {
        call.reply->send(
            fail("resource id " + std::to_string(rid->get<std::uint64_t>()) + " is invalid"));
        return nullptr;
    }
    // Resources of this map are typed by their group; only updates are stored by this file.
    return std::static_pointer_cast<PendingUpdate>(it->second);
}

// Without an updater entry, an empty object is parsed, so settings_from_json decides what missing
// settings mean.
Result<updater::Settings> settings_of(Application::Impl& app) {
    const PluginSpec* spec = app.plugin("updater");
    return updater::settings_from_json(spec ? Json(spec->config) : Json::object());
}

// A configured path wins over the detected one. An empty result means the path is unknown, which
// download_then reports before installing.
std::filesystem::path executable_of(Application::Impl& app) {
    if (!app.options.update_executable.empty()) return app.options.update_executable;
    return platform::current_executable_path().value_or(std::filesystem::path());
}

// Bad settings are answered at once. Otherwise the job ends in an error, null when there is no
// newer release, or the release's details with the id for later calls.
void check(Application::Impl& app, PluginCall& call) {
    auto settings = settings_of(app);
    if (!settings) {
        call.reply->send(fail(settings.error()));
        return;
    }
    std::string current = app.context.app.version;
    app.runtime->spawn_blocking([ref = loop_ref(app), reply = call.reply,
                                 settings = std::move(*settings), current] {
        auto found = updater::check_for_update(settings, current, platform::update_target());
        on_loop(ref, [reply, current, found = std::move(found)](Application::Impl& app) mutable {
            if (!found) return reply->send(fail(found.error()));
            if (!found->has_value()) return reply->send(Json(nullptr));
            auto update = std::make_shared<PendingUpdate>();
            update->release = std::move(**found);
            update->current_version = current;
            // This part runs on the loop thread, so the counter and the map are changed without a
            // lock.
            const std::uint32_t rid = app.next_resource++;
            app.resources[rid] = update;
            Json meta = Json::object();
            meta["rid"] = rid;
            meta["version"] = update->release.version;
            meta["currentVersion"] = current;
            meta["date"] =
                update->release.pub_date ? Json(*update->release.pub_date) : Json(nullptr);
            meta["body"] = update->release.notes;
            reply->send(std::move(meta));
        });
    });
}

// Downloads (unless already done) and then, when `install` is set, installs.
void download_then(Application::Impl& app, PluginCall& call, bool download, bool install) {
    auto update = find_update(app, call);
    if (!update) return;
    auto settings = settings_of(app);
    if (!settings) return call.reply->send(fail(settings.error()));
    // Parsed before the job starts, so an unusable key fails without any download.
    auto key = updater::parse_public_key(settings->pubkey);
    if (!key) return call.reply->send(fail(key.error()));

    std::string channel;
    if (auto it = call.args.find("onEvent"); it != call.args.end() && it->is_string())
        channel = it->get<std::string>();
    const bool restart = call.args.value("restartAfterInstall", false);
    const std::string label = call.window ? call.window->spec.label : std::string();
    if (!download) {
        // A lone install is refused here without starting a job. The lock is needed because a
        // download job may be storing the package right now; nothing in this group clears it
        // afterwards, so the install below can rely on it.
        std::lock_guard lock(update->mutex);
        if (!update->package)
            return call.reply->send(fail("the update has not been downloaded yet"));
    }
    std::filesystem::path executable = executable_of(app);
    std::optional<std::vector<std::string>> restart_args;
    if (restart) restart_args = app.options.arguments;

    // The job keeps copies and shared pointers, because call and the application's options must
    // not be read from the worker thread.
    app.runtime->spawn_blocking([ref = loop_ref(app), reply = call.reply, update, key = *key,
                                 channel, label, download, install, restart, executable,
                                 restart_args] {
        // The references are good while this job runs; the inner task takes copies because it runs
        // later on the loop thread. Without a channel from the page, progress is discarded.
        auto emit = [&](Json payload) {
            if (channel.empty()) return;
            on_loop(ref, [channel, label, payload = std::move(payload)](Application::Impl& app) {
                app.events.emit_to(label, channel, payload);
            });
        };
        auto answer = [&](Reply result) {
            on_loop(ref, [reply, result = std::move(result)](Application::Impl&) mutable {
                reply->send(std::move(result));
            });
        };
        if (download) {
            updater::DownloadObserver observer{
                [&](std::optional<std::uint64_t> length) {
                    Json data = Json::object();
                    // An unknown length leaves the field out rather than sending null.
                    if (length) data["contentLength"] = *length;
                    emit(Json{{"event", "Started"}, {"data", std::move(data)}});
                },
                [&](std::size_t chunk) {
                    emit(Json{{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}});
                },
                [&] {
                    emit(Json{{"event", "Finished"}});
                }};
            auto package = updater::download_package(update->release, key, observer);
            if (!package) return answer(fail(package.error()));
            // Locked only after the transfer, so the mutex is not held during network work. The
            // lock ends with this block, which matters because the install step locks the same
            // non-recursive mutex again.
            std::lock_guard lock(update->mutex);
            update->package = std::move(*package);
        }
        if (install) {
            if (executable.empty())
                return answer(fail("update install: cannot find the launcher's own file"));
            // The lambda is called on the spot to limit the lock to the installation, so it is
            // released before the result is handled.
            auto installed = [&] {
                std::lock_guard lock(update->mutex);
                return updater::install_package(update->release, key, *update->package, executable,
                                                restart_args);
            }();
            if (!installed) return answer(fail(installed.error()));
            if (*installed == platform::InstalledUpdate::handed_off) {
                // The installer waits for this process to end before it replaces the files, and
                // the install helper starts the launcher again afterwards when asked.
                on_loop(ref, [](Application::Impl& app) { app.request_exit(0); });
            } else if (restart) {
                // The program to start is set before the exit is requested, in one loop task, so
                // the exit does not begin without it.
                on_loop(ref, [executable](Application::Impl& app) {
                    app.restart_program = executable;
                    app.request_exit(0);
                });
            }
        }
        // Reached only on success, since the failures above return with their own answer.
        answer(Json(nullptr));
    });
}

}  // namespace

// The two flags choose the stages: download only, install only, or both in a single job.
bool handle_updater_plugin(Application::Impl& app, PluginCall& call) {
    if (call.op == "check")
        check(app, call);
    else if (call.op == "download")
        download_then(app, call, true, false);
    else if (call.op == "install")
        download_then(app, call, false, true);
    else if (call.op == "download_and_install")
        download_then(app, call, true, true);
    else
        return false;
    return true;
}

}  // namespace kestran::shell
