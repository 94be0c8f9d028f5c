/*
 * Starts the application and ends the process with its exit code. run gathers plugins, state,
 * dispatcher and runtime in a builder, makes the generated context on a separate thread, builds
 * the app from it and stays in the app's own run until that returns. Then a pending update
 * restarts the program, or end_process ends it, so control does not come back to the caller.
 */
#include "lib/run.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/runtime.h"
#include "config/generated_context.h"
#include "lib/app_state.h"
#include "lib/dispatch.h"
#include "lib/tray.h"
#include "platform/process_exit.h"
#include "platform/self_update.h"
#include "platform/thread.h"
#include "shell/shell.h"

namespace kestran {

namespace {

// The error text for a failed thread start in run says 8MiB by hand; change both together.
constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

[[noreturn]] void end_process(int code) {
    // Flushed here so that buffered output does not depend on what the immediate exit does with
    // it.
    std::fflush(stdout);
    std::fflush(stderr);
    // Workers may still be inside a download or an install: they end with the process.
    platform::exit_process_now(code);
}

[[noreturn]] void fatal(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    end_process(1);
}

bool has_argument(int argc, char** argv, std::string_view wanted) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == wanted) return true;
    }
    return false;
}

}  // namespace

void run(int argc, char** argv) {
    platform::set_current_thread_name("main");
    shell::Options options;
    options.automation = has_argument(argc, argv, "--automation");
    // Leaves out the program name in argv[0]; argc must be at least 1 for the range to be valid.
    options.arguments.assign(argv + 1, argv + argc);

    auto* runtime = new Runtime();  // lives until the process ends
    // Left undeleted like the runtime: the builder is given both by reference, and workers may
    // still be running when the process ends.
    auto* state = new AppState();

    shell::Builder builder;
    builder.plugin(shell::dialog_plugin())
        .plugin(shell::shell_plugin())
        .plugin(shell::updater_plugin(updater_settings()))
        .plugin(shell::autostart_plugin({"--minimized"}));
    builder.setup(setup_tray);
    builder.manage(*state);
    builder.dispatcher(dispatch_command);
    builder.runtime(*runtime);
    builder.options(options);

    // Filled on the other thread and read here only after the wait.
    std::optional<GeneratedContext> context;
    auto started = platform::run_on_thread_and_wait("generated-ctx", kContextStackSize, [&] {
        // Both handlers end the process, so after a successful wait the context is set and can be
        // dereferenced. Exit code 101 tells this failure from those that go through fatal, which
        // end with 1.
        try {
            context = build_generated_context(embedded_assets());
        } catch (const std::exception& error) {
            std::fprintf(stderr, "failed to create the generated application context: %s\n",
                         error.what());
            end_process(101);
        } catch (...) {
            std::fprintf(stderr, "failed to create the generated application context\n");
            end_process(101);
        }
    });
    if (!started) fatal("unable to create thread with 8MiB stack: " + started.error());

    shell::Context shell_context = shell::context_from(*context);
    // The autostart entry's argument: at log-on the window waits on the taskbar and the tray.
    if (has_argument(argc, argv, "--minimized")) {
        for (auto& window : shell_context.windows) {
            if (window.label == MAIN_WINDOW_LABEL) window.minimized = true;
        }
    }
#ifdef KESTRAN_DEV_FRONTEND
    shell_context.dev_url = context->config.dev_url;
#endif
    auto app = builder.build(std::move(shell_context));
    if (!app) fatal("cannot build the application: " + app.error());

    auto code = (*app)->run();
    if (!code) fatal("Failed to setup app: " + code.error());
    // Taken before the reset below destroys the app, because it is needed after that.
    const auto restart = (*app)->restart_program();
    // Removes the tray icon and closes the windows on the way out.
    app->reset();
    if (restart) {
        // An installed update: the new program takes over this process with the same arguments.
        std::fflush(stdout);
        // Flushed before the new program takes over, since text still in this program's buffers
        // could be lost with it.
        std::fflush(stderr);
        auto restarted =
            platform::restart_as(*restart, std::vector<std::string>(argv + 1, argv + argc));
        // Reached only when restart_as comes back, which is treated as failure; a successful
        // restart does not get here.
        fatal("cannot restart after the update: " + restarted.error());
    }
    end_process(*code);
}

}  // namespace kestran
