/*
 * Looks up a command, runs its body inline or on the runtime, and sends the returned reply through
 * the invoke's responder. A body that has taken the responder itself settles the call on its own,
 * and its returned reply is dropped.
 */
#include "lib/dispatch.h"

#include <memory>

#include "common/runtime.h"

namespace kestran {

bool dispatch_command(Invoke invoke) {
    const CommandEntry* entry = find_command(invoke.name);
    if (entry == nullptr) return false;

    if (entry->kind == CommandKind::Sync) {
        Reply reply = entry->body(invoke);
        invoke_respond(invoke, std::move(reply));
        return true;
    }

    // Only Async commands need the handle here, for its runtime; a Sync body runs without one.
    if (invoke.app == nullptr) {
        invoke_respond(invoke, fail("no application handle for this call"));
        return true;
    }
    Runtime& runtime = invoke.app->runtime;
    // The task owns the invoke; it is neither awaited nor tracked.
    auto owned = std::make_shared<Invoke>(std::move(invoke));
    runtime.spawn([owned, body = entry->body] {
        Reply reply = body(*owned);
        invoke_respond(*owned, std::move(reply));
    });
    return true;
}

}  // namespace kestran
