#pragma once
// The OS half of the credential store. Limits have been checked by the caller; each function
// talks to the store once.

#include <string>
#include <string_view>

#include "platform/credential_record.h"

namespace kestran::credential_backend {

CredentialResult<void> store(const CredentialEntry& entry, const CredentialRecord& record,
                             std::string_view password);
CredentialResult<std::string> load(const CredentialEntry& entry);
CredentialResult<void> remove(const CredentialEntry& entry);

}  // namespace kestran::credential_backend
