/*
 * Puts the limit checks in front of each backend call, so that bad names are refused before the
 * store is reached. An entry starts in open(), which derives the target name from service and
 * user. Storing builds a whole record, which checks the secret too, while loading and removing
 * check the names alone. The entry holds only names, never the secret.
 */
#include <utility>

#include "platform/credential_backend.h"

namespace kestran {

CredentialEntry::CredentialEntry(std::string service, std::string user, std::string target)
    : service_(std::move(service)), user_(std::move(user)), target_(std::move(target)) {}

CredentialResult<CredentialEntry> CredentialEntry::open(std::string_view service,
                                                        std::string_view user) {
    std::string target = credential_target_name(service, user);
    // The empty text is the target alias; nullopt skips the size check of the secret, as none is
    // being written.
    KESTRAN_TRY_VOID(check_credential_limits({user, target, "", CREDENTIAL_COMMENT}, std::nullopt));
    return CredentialEntry(std::string(service), std::string(user), std::move(target));
}

CredentialResult<void> CredentialEntry::set_password(std::string_view password) const {
    // Built (and so limit-checked) on every OS, so a token too long for Windows is refused
    // everywhere before the store is touched.
    KESTRAN_TRY_ASSIGN(auto record, build_credential_record(service_, user_, password));
    return credential_backend::store(*this, record, password);
}

CredentialResult<std::string> CredentialEntry::get_password() const {
    KESTRAN_TRY_VOID(
        check_credential_limits({user_, target_, "", CREDENTIAL_COMMENT}, std::nullopt));
    return credential_backend::load(*this);
}

CredentialResult<void> CredentialEntry::delete_credential() const {
    KESTRAN_TRY_VOID(
        check_credential_limits({user_, target_, "", CREDENTIAL_COMMENT}, std::nullopt));
    return credential_backend::remove(*this);
}

}  // namespace kestran
