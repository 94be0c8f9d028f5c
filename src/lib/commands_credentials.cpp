// The refresh-token entry: the page stores, reads and clears the one token it keeps across
// starts. No copy is kept here; each call opens the entry anew.

#include "lib/commands.h"
#include "platform/credential_record.h"
#include "platform/credential_store.h"

namespace kestran {

namespace {

CredentialResult<CredentialEntry> open_token_entry() {
    return CredentialEntry::open(CREDENTIAL_SERVICE, CREDENTIAL_USER);
}

}  // namespace

Reply cmd_store_auth_token(Invoke& invoke) {
    auto token = command_arg_string(invoke.payload, "store_auth_token", "refreshToken");
    if (!token) return fail(std::move(token).error());
    Reply reply = Json(nullptr);
    if (auto entry = open_token_entry(); !entry) {
        reply = fail(entry.error().text());
    } else if (auto stored = entry->set_password(*token); !stored) {
        reply = fail(stored.error().text());
    }
    wipe(*token);
    return reply;
}

Reply cmd_get_stored_auth_token(Invoke& /*invoke*/) {
    auto entry = open_token_entry();
    if (!entry) return fail(entry.error().text());
    auto token = entry->get_password();
    if (token) return Json(std::move(*token));
    if (token.error().kind == CredentialErrorKind::NoEntry) return Json(nullptr);
    return fail(token.error().text());
}

Reply cmd_clear_auth_token(Invoke& /*invoke*/) {
    auto entry = open_token_entry();
    if (!entry) return fail(entry.error().text());
    auto removed = entry->delete_credential();
    if (removed || removed.error().kind == CredentialErrorKind::NoEntry) return Json(nullptr);
    return fail(removed.error().text());
}

}  // namespace kestran
