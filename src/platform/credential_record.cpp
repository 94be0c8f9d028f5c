/*
 * Derives the name a credential is stored under, checks its attributes against the fixed limits
 * and assembles the record to be written. Building a record runs in that order: name, secret blob,
 * limits, then the conversion of the texts to UTF-16. The first step that fails ends the build
 * with its error.
 */
#include <utility>

#include "common/text.h"
#include "platform/credential_record.h"

namespace kestran {

std::string credential_target_name(std::string_view service, std::string_view user) {
    std::string target;
    target.reserve(user.size() + 1 + service.size());
    // Entries are found again by this exact text, so a change of order or separator would leave
    // those already stored out of reach.
    target.append(user).append(".").append(service);
    return target;
}

CredentialResult<void> check_credential_limits(const CredentialAttributes& attributes,
                                               std::optional<std::size_t> secret_utf16_bytes) {
    // The first limit broken decides the error. A size equal to its limit passes: 513 bytes are
    // accepted here and 514 refused.
    if (attributes.user_name.size() > CREDENTIAL_MAX_USER_NAME) {
        return unexpected(CredentialError::too_long("user", CREDENTIAL_MAX_USER_NAME));
    }
    // A name from credential_target_name() holds at least its full stop, so this can only catch
    // attributes filled in some other way.
    if (attributes.target_name.empty()) {
        return unexpected(CredentialError::invalid("target", "cannot be empty"));
    }
    if (attributes.target_name.size() > CREDENTIAL_MAX_TARGET_NAME) {
        return unexpected(CredentialError::too_long("target", CREDENTIAL_MAX_TARGET_NAME));
    }
    if (attributes.target_alias.size() > CREDENTIAL_MAX_TARGET_ALIAS) {
        return unexpected(CredentialError::too_long("target alias", CREDENTIAL_MAX_TARGET_ALIAS));
    }
    if (attributes.comment.size() > CREDENTIAL_MAX_COMMENT) {
        return unexpected(CredentialError::too_long("comment", CREDENTIAL_MAX_COMMENT));
    }
    if (secret_utf16_bytes && *secret_utf16_bytes > CREDENTIAL_MAX_SECRET_BYTES) {
        return unexpected(
            CredentialError::too_long("password encoded as UTF-16", CREDENTIAL_MAX_SECRET_BYTES));
    }
    return {};
}

namespace {

// Text that is not UTF-8 is reported as Invalid with the attribute's name, whereas a malformed
// password gives BadEncoding from encode_secret_blob().
CredentialResult<std::u16string> record_text(std::string_view text, std::string_view attribute) {
    auto wide = utf8_to_utf16(text);
    if (!wide) return unexpected(CredentialError::invalid(std::string(attribute), "not UTF-8"));
    return std::move(*wide);
}

}  // namespace

CredentialResult<CredentialRecord> build_credential_record(std::string_view service,
                                                           std::string_view user,
                                                           std::string_view password) {
    const std::string target = credential_target_name(service, user);
    // Encoded before the check because the limit applies to the UTF-16 size: 1280 ASCII characters
    // make 2560 bytes and pass, 1281 make 2562 and fail.
    KESTRAN_TRY_ASSIGN(auto blob, encode_secret_blob(password));
    KESTRAN_TRY_VOID(check_credential_limits({user, target, "", CREDENTIAL_COMMENT}, blob.size()));

    CredentialRecord record;
    KESTRAN_TRY_SET(record.target_name, record_text(target, "target"));
    KESTRAN_TRY_SET(record.comment, record_text(CREDENTIAL_COMMENT, "comment"));
    KESTRAN_TRY_SET(record.user_name, record_text(user, "user"));
    // Must be read before the move below empties `blob`. The cast loses nothing, as the check
    // above has capped the size.
    record.credential_blob_size = static_cast<std::uint32_t>(blob.size());
    record.credential_blob = std::move(blob);
    return record;
}

}  // namespace kestran
