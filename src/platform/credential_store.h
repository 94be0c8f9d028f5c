#pragma once
// The launcher's one secret: the refresh token, kept in the OS credential store (Credential
// Manager on Windows, the Secret Service on Linux). Every operation opens its entry anew.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace kestran {

inline constexpr std::string_view CREDENTIAL_SERVICE = "kestran-launcher";
inline constexpr std::string_view CREDENTIAL_USER = "refresh_token";

enum class CredentialErrorKind {
    PlatformFailure,  // detail: the platform's error text
    NoStorageAccess,  // detail: the platform's error text
    NoEntry,
    BadEncoding,
    TooLong,    // detail: attribute name, limit: its limit
    Invalid,    // detail: attribute name, reason: why
    Ambiguous,  // count: how many entries matched
};

struct CredentialError {
    CredentialErrorKind kind = CredentialErrorKind::PlatformFailure;
    std::uint32_t code = 0;  // Windows error code of PlatformFailure and NoStorageAccess
    std::string detail;
    std::string reason;
    std::uint32_t limit = 0;
    std::size_t count = 0;

    // The text that reaches the page.
    std::string text() const;

    static CredentialError platform_failure(std::string detail, std::uint32_t code = 0);
    static CredentialError no_storage_access(std::string detail, std::uint32_t code = 0);
    static CredentialError no_entry();
    static CredentialError bad_encoding();
    static CredentialError too_long(std::string attribute, std::uint32_t limit);
    static CredentialError invalid(std::string attribute, std::string reason);
    static CredentialError ambiguous(std::size_t count);
    // Classifies the code of a failed Credential Manager call.
    static CredentialError from_windows_code(std::uint32_t code);
};

template <typename T>
using CredentialResult = Result<T, CredentialError>;

// One entry of the default credential store, addressed by service and account name.
class CredentialEntry {
  public:
    static CredentialResult<CredentialEntry> open(std::string_view service, std::string_view user);

    // Replaces any secret already stored under this entry.
    CredentialResult<void> set_password(std::string_view password) const;
    // NoEntry when nothing is stored.
    CredentialResult<std::string> get_password() const;
    // NoEntry when nothing is stored.
    CredentialResult<void> delete_credential() const;

    const std::string& service() const { return service_; }
    const std::string& user() const { return user_; }
    // "refresh_token.kestran-launcher": the name a later start finds the entry by.
    const std::string& target() const { return target_; }

  private:
    CredentialEntry(std::string service, std::string user, std::string target);

    std::string service_;
    std::string user_;
    std::string target_;
};

}  // namespace kestran
