#pragma once
// What the credential store does the same on every OS: the target name, the limits checked
// before any platform call, the UTF-16LE secret blob, the Windows credential record and the
// wiping of every buffer that held the secret.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/credential_store.h"

namespace kestran {

// Limits of the Windows credential record; names and texts counted in UTF-8 bytes.
inline constexpr std::uint32_t CREDENTIAL_MAX_USER_NAME = 513;
inline constexpr std::uint32_t CREDENTIAL_MAX_TARGET_NAME = 32767;
inline constexpr std::uint32_t CREDENTIAL_MAX_TARGET_ALIAS = 256;
inline constexpr std::uint32_t CREDENTIAL_MAX_COMMENT = 256;
inline constexpr std::uint32_t CREDENTIAL_MAX_SECRET_BYTES = 2560;

inline constexpr std::uint32_t CRED_TYPE_GENERIC_VALUE = 1;
inline constexpr std::uint32_t CRED_PERSIST_ENTERPRISE_VALUE = 3;

// Stored with every credential so the entry can be told apart in the system's list.
inline constexpr std::string_view CREDENTIAL_COMMENT = "KESTRAN launcher credential store 1";

// Overwrites memory in a way the compiler may not drop as a dead store.
void secure_zero(void* data, std::size_t size);
// Zeroes the whole allocation (capacity, not just size) and empties the container.
void wipe(std::string& text);
void wipe(std::u16string& text);
void wipe(std::vector<std::uint8_t>& bytes);

// A byte buffer holding a secret; zeroed before its memory is released. Move-only.
class SecretBytes {
  public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t capacity) { bytes_.reserve(capacity); }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    SecretBytes(SecretBytes&& other) noexcept = default;
    SecretBytes& operator=(SecretBytes&& other) noexcept {
        if (this != &other) {
            wipe(bytes_);
            bytes_ = std::move(other.bytes_);
        }
        return *this;
    }
    ~SecretBytes() { wipe(bytes_); }

    // Never grows past the capacity reserved up front, so no stale copy is left behind.
    void push_back(std::uint8_t byte) { bytes_.push_back(byte); }
    const std::uint8_t* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    std::span<const std::uint8_t> view() const { return {bytes_.data(), bytes_.size()}; }

  private:
    std::vector<std::uint8_t> bytes_;
};

// The account name, a full stop and the service name.
std::string credential_target_name(std::string_view service, std::string_view user);

// "Windows ERROR_NOT_FOUND" for the codes the store meets, "Windows error code N" otherwise.
std::string windows_error_text(std::uint32_t code);

// The secret as UTF-16 code units, little-endian, no terminator. BadEncoding when the text is
// not UTF-8.
CredentialResult<SecretBytes> encode_secret_blob(std::string_view text);
// BadEncoding for an odd byte count or an unpaired surrogate.
CredentialResult<std::string> decode_secret_blob(std::span<const std::uint8_t> blob);

struct CredentialAttributes {
    std::string_view user_name;
    std::string_view target_name;
    std::string_view target_alias;
    std::string_view comment;
};

// The limits in their fixed order: user name, target name, target alias, comment, then the
// secret's UTF-16 size when one is being written.
CredentialResult<void> check_credential_limits(const CredentialAttributes& attributes,
                                               std::optional<std::size_t> secret_utf16_bytes);

// A generic credential as CredWriteW takes it, fields in the record's order. Texts are UTF-16;
// c_str() gives the NUL-terminated form the record points at.
struct CredentialRecord {
    std::uint32_t flags = 0;
    std::uint32_t type = CRED_TYPE_GENERIC_VALUE;
    std::u16string target_name;
    std::u16string comment;
    std::uint64_t last_written = 0;
    std::uint32_t credential_blob_size = 0;
    SecretBytes credential_blob;
    std::uint32_t persist = CRED_PERSIST_ENTERPRISE_VALUE;
    std::uint32_t attribute_count = 0;
    std::u16string target_alias;
    std::u16string user_name;
};

// Checks every limit, then builds the record that stores `password` under the entry.
CredentialResult<CredentialRecord> build_credential_record(std::string_view service,
                                                           std::string_view user,
                                                           std::string_view password);

}  // namespace kestran
