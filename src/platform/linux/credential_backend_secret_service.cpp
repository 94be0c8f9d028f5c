// The Secret Service (libsecret) keeps the entry: one item per service and account, labelled
// with the same target name the Windows build uses.

#include <libsecret/secret.h>

#include <memory>

#include "common/text.h"
#include "platform/credential_backend.h"

namespace kestran::credential_backend {

namespace {

const SecretSchema* entry_schema() {
    static const SecretSchema schema = {
        "org.ostrandel.kestran.Credential",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

std::string message_of(GError* error) {
    if (g_dbus_error_is_remote_error(error)) g_dbus_error_strip_remote_error(error);
    return error->message != nullptr ? error->message : "";
}

bool is_unreachable(const GError* error) {
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
            case G_DBUS_ERROR_SERVICE_UNKNOWN:
            case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
            case G_DBUS_ERROR_NO_SERVER:
            case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
            case G_DBUS_ERROR_SPAWN_FORK_FAILED:
            case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
            case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
            case G_DBUS_ERROR_SPAWN_FAILED:
            case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
            case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
                return true;
            default:
                return false;
        }
    }
    // A collection that stays locked (no one to answer the unlock prompt) is storage we
    // cannot reach, not a failure of the store.
    return error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED;
}

CredentialError classify(GError* raw) {
    ErrorPtr error(raw);
    std::string message = message_of(error.get());
    if (is_unreachable(error.get())) return CredentialError::no_storage_access(std::move(message));
    return CredentialError::platform_failure(std::move(message));
}

// Without a session bus libsecret's own error would read as an ordinary failure.
CredentialResult<void> require_session_bus() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        ErrorPtr owned(error);
        return unexpected(CredentialError::no_storage_access(message_of(owned.get())));
    }
    g_object_unref(bus);
    return {};
}

}  // namespace

CredentialResult<void> store(const CredentialEntry& entry, const CredentialRecord& /*record*/,
                             std::string_view password) {
    KESTRAN_TRY_VOID(require_session_bus());
    // As bytes with their length, so that a NUL in the text does not end it; libsecret copies
    // them into its own wiped, non-pageable memory.
    SecretValue* value =
        secret_value_new(password.data(), static_cast<gssize>(password.size()), "text/plain");
    GError* error = nullptr;
    const gboolean stored = secret_password_store_binary_sync(
        entry_schema(), SECRET_COLLECTION_DEFAULT, entry.target().c_str(), value, nullptr, &error,
        "service", entry.service().c_str(), "account", entry.user().c_str(), nullptr);
    secret_value_unref(value);
    if (!stored) {
        if (error == nullptr)
            return unexpected(CredentialError::platform_failure("item not stored"));
        return unexpected(classify(error));
    }
    return {};
}

CredentialResult<std::string> load(const CredentialEntry& entry) {
    KESTRAN_TRY_VOID(require_session_bus());
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(
        entry_schema(), nullptr, &error, "service", entry.service().c_str(), "account",
        entry.user().c_str(), nullptr);
    if (value == nullptr) {
        if (error != nullptr) return unexpected(classify(error));
        return unexpected(CredentialError::no_entry());
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    const std::string_view stored(bytes, length);
    CredentialResult<std::string> result = unexpected(CredentialError::bad_encoding());
    if (is_valid_utf8(stored)) result = std::string(stored);
    secret_value_unref(value);  // the value's memory is wiped by libsecret
    return result;
}

CredentialResult<void> remove(const CredentialEntry& entry) {
    KESTRAN_TRY_VOID(require_session_bus());
    GError* error = nullptr;
    const gboolean removed = secret_password_clear_sync(entry_schema(), nullptr, &error, "service",
                                                        entry.service().c_str(), "account",
                                                        entry.user().c_str(), nullptr);
    if (error != nullptr) return unexpected(classify(error));
    if (!removed) return unexpected(CredentialError::no_entry());
    return {};
}

}  // namespace kestran::credential_backend
