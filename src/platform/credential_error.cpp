/*
 * Builds the credential store's errors and words them for display. Each factory sets the kind and
 * the fields that belong to it and leaves the rest at their defaults; text() later switches on the
 * kind to pick the wording. Windows codes come in through from_windows_code(), which chooses the
 * kind and takes the detail text from a small table.
 */
#include <string>
#include <utility>

#include "platform/credential_record.h"

namespace kestran {

namespace {

constexpr std::string_view PLATFORM_FAILURE_PREFIX = "Platform secure storage failure: ";
constexpr std::string_view NO_STORAGE_ACCESS_PREFIX = "Couldn't access platform secure storage: ";
constexpr std::string_view NO_ENTRY_TEXT = "No matching entry found in secure storage";
constexpr std::string_view BAD_ENCODING_TEXT = "Data is not UTF-8 encoded";

// These two codes have names of their own because they also decide the kind of error in
// from_windows_code(); the other codes in the table affect only the wording.
constexpr std::uint32_t ERROR_NOT_FOUND_CODE = 1168;
constexpr std::uint32_t ERROR_NO_SUCH_LOGON_SESSION_CODE = 1312;

struct WindowsErrorName {
    std::uint32_t code;
    std::string_view text;
};

constexpr WindowsErrorName WINDOWS_ERROR_NAMES[] = {
    {87, "Windows ERROR_INVALID_PARAMETER"},
    {1004, "Windows ERROR_INVALID_FLAGS"},
    {ERROR_NOT_FOUND_CODE, "Windows ERROR_NOT_FOUND"},
    {ERROR_NO_SUCH_LOGON_SESSION_CODE, "Windows ERROR_NO_SUCH_LOGON_SESSION"},
    {2202, "Windows ERROR_BAD_USERNAME"},
};

}  // namespace

// A code without a row in the table keeps its number: 5 gives "Windows error code 5".
std::string windows_error_text(std::uint32_t code) {
    for (const auto& name : WINDOWS_ERROR_NAMES) {
        if (name.code == code) return std::string(name.text);
    }
    return "Windows error code " + std::to_string(code);
}

std::string CredentialError::text() const {
    switch (kind) {
        case CredentialErrorKind::PlatformFailure:
            return std::string(PLATFORM_FAILURE_PREFIX) + detail;
        case CredentialErrorKind::NoStorageAccess:
            return std::string(NO_STORAGE_ACCESS_PREFIX) + detail;
        case CredentialErrorKind::NoEntry:
            return std::string(NO_ENTRY_TEXT);
        case CredentialErrorKind::BadEncoding:
            return std::string(BAD_ENCODING_TEXT);
        case CredentialErrorKind::TooLong:
            // For example, too_long("user", 513) reads "Attribute 'user' is longer than platform
            // limit of 513 chars".
            return "Attribute '" + detail + "' is longer than platform limit of " +
                   std::to_string(limit) + " chars";
        case CredentialErrorKind::Invalid:
            return "Attribute " + detail + " is invalid: " + reason;
        case CredentialErrorKind::Ambiguous:
            return "Entry is matched by " + std::to_string(count) + " credentials";
    }
    // Reached only when `kind` holds a value outside the enumeration. The switch has no default
    // label, which lets a compiler warn when a new kind is added without a case.
    return std::string(PLATFORM_FAILURE_PREFIX) + detail;
}

// The code is kept beside the text so that it can be compared without parsing; it stays 0 when the
// caller gives none.
CredentialError CredentialError::platform_failure(std::string detail, std::uint32_t code) {
    CredentialError error;
    error.kind = CredentialErrorKind::PlatformFailure;
    error.code = code;
    error.detail = std::move(detail);
    return error;
}

CredentialError CredentialError::no_storage_access(std::string detail, std::uint32_t code) {
    CredentialError error;
    error.kind = CredentialErrorKind::NoStorageAccess;
    error.code = code;
    error.detail = std::move(detail);
    return error;
}

CredentialError CredentialError::no_entry() {
    CredentialError error;
    error.kind = CredentialErrorKind::NoEntry;
    return error;
}

CredentialError CredentialError::bad_encoding() {
    CredentialError error;
    error.kind = CredentialErrorKind::BadEncoding;
    return error;
}

// Here `detail` carries the attribute's name, not a system message, so code that reads it has to
// look at `kind` first.
CredentialError CredentialError::too_long(std::string attribute, std::uint32_t limit) {
    CredentialError error;
    error.kind = CredentialErrorKind::TooLong;
    error.detail = std::move(attribute);
    error.limit = limit;
    return error;
}

CredentialError CredentialError::invalid(std::string attribute, std::string reason) {
    CredentialError error;
    error.kind = CredentialErrorKind::Invalid;
    error.detail = std::move(attribute);
    error.reason = std::move(reason);
    return error;
}

CredentialError CredentialError::ambiguous(std::size_t count) {
    CredentialError error;
    error.kind = CredentialErrorKind::Ambiguous;
    error.count = count;
    return error;
}

// 1168 becomes NoEntry and drops the number, so an absent credential is told apart by its kind
// alone. 1312 becomes NoStorageAccess and, say, 87 becomes PlatformFailure; both keep the code and
// its text.
CredentialError CredentialError::from_windows_code(std::uint32_t code) {
    if (code == ERROR_NOT_FOUND_CODE) return no_entry();
    if (code == ERROR_NO_SUCH_LOGON_SESSION_CODE) {
        return no_storage_access(windows_error_text(code), code);
    }
    return platform_failure(windows_error_text(code), code);
}

}  // namespace kestran
