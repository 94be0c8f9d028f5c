// Credential Manager keeps the entry: one generic credential under the target name, written
// from the record our layer built and limit-checked (the system's own checks are not relied
// on: Wine accepts blobs past the documented maximum).

#include <windows.h>

#include <wincred.h>

#include "common/text.h"
#include "platform/credential_backend.h"

namespace kestran::credential_backend {

namespace {

const wchar_t* wide(const std::u16string& text) {
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

CredentialError last_error() {
    return CredentialError::from_windows_code(static_cast<std::uint32_t>(::GetLastError()));
}

// Windows names the entry by target; an invalid one fails the same way on every call.
CredentialResult<std::u16string> target_of(const CredentialEntry& entry) {
    auto target = utf8_to_utf16(entry.target());
    if (!target) return unexpected(CredentialError::bad_encoding());
    return std::move(*target);
}

}  // namespace

CredentialResult<void> store(const CredentialEntry& /*entry*/, const CredentialRecord& record,
                             std::string_view /*password*/) {
    CREDENTIALW credential{};
    credential.Flags = record.flags;
    credential.Type = record.type;
    credential.TargetName = const_cast<wchar_t*>(wide(record.target_name));
    credential.Comment = const_cast<wchar_t*>(wide(record.comment));
    credential.CredentialBlobSize = record.credential_blob_size;
    // The system copies the blob; the record's buffer is zeroed when the record goes.
    credential.CredentialBlob = const_cast<LPBYTE>(record.credential_blob.data());
    credential.Persist = record.persist;
    credential.AttributeCount = record.attribute_count;
    credential.Attributes = nullptr;
    credential.TargetAlias = const_cast<wchar_t*>(wide(record.target_alias));
    credential.UserName = const_cast<wchar_t*>(wide(record.user_name));
    if (!::CredWriteW(&credential, 0)) return unexpected(last_error());
    return {};
}

CredentialResult<std::string> load(const CredentialEntry& entry) {
    KESTRAN_TRY_ASSIGN(const std::u16string target, target_of(entry));
    PCREDENTIALW found = nullptr;
    if (!::CredReadW(wide(target), CRED_TYPE_GENERIC, 0, &found)) return unexpected(last_error());
    const std::span<const std::uint8_t> blob(found->CredentialBlob, found->CredentialBlobSize);
    auto text = decode_secret_blob(blob);
    // The system's copy of the secret is zeroed before it is handed back.
    if (found->CredentialBlob != nullptr && found->CredentialBlobSize > 0)
        secure_zero(found->CredentialBlob, found->CredentialBlobSize);
    ::CredFree(found);
    return text;
}

CredentialResult<void> remove(const CredentialEntry& entry) {
    KESTRAN_TRY_ASSIGN(const std::u16string target, target_of(entry));
    if (!::CredDeleteW(wide(target), CRED_TYPE_GENERIC, 0)) return unexpected(last_error());
    return {};
}

}  // namespace kestran::credential_backend
