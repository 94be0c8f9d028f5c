/*
 * Checks credential storage against the real Windows Credential Manager. Most tests write and read
 * through CredentialEntry and look at the same record with the system's own calls, which covers
 * both the interface and the stored form; the last one goes through the launcher's token commands
 * instead. A secret is stored as UTF-16, so the sizes and the limit are counted in that encoding
 * and not in the UTF-8 that callers pass.
 */
#include <windows.h>

#include <wincred.h>

#include <gtest/gtest.h>

#include "common/text.h"
#include "harness/harness.h"
#include "platform/credential_record.h"
#include "platform/credential_store.h"

namespace kestran {
namespace {

// Test processes share the prefix's credential store: each case uses a service of its own.
std::string own_service() {
    // GoogleTest has no current test outside a running one and gives null then, so this may be
    // called only while a test runs.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string("kestran-test-") + info->name() + "-" +
           std::to_string(::GetCurrentProcessId());
}

std::u16string wide(std::string_view text) {
    // The conversion result is used without a check, so the text must be valid UTF-8.
    return *utf8_to_utf16(text);
}

// What Credential Manager holds under the entry's target, as another program would see it.
struct Stored {
    bool found = false;
    std::vector<std::uint8_t> blob;
    std::u16string user, comment;
    DWORD type = 0, persist = 0;
};

Stored read_raw(const CredentialEntry& entry) {
    Stored out;
    const auto target = wide(entry.target());
    PCREDENTIALW found = nullptr;
    // wchar_t is 16 bits wide on Windows, which lets the char16_t text pass as a wide string.
    // Whatever the reason for a failed read, the caller sees found as false.
    if (!::CredReadW(reinterpret_cast<LPCWSTR>(target.c_str()), CRED_TYPE_GENERIC, 0, &found))
        return out;
    out.found = true;
    // The blob and the strings lie in the buffer that CredFree releases, so all of them are copied
    // before that call.
    out.blob.assign(found->CredentialBlob, found->CredentialBlob + found->CredentialBlobSize);
    out.user = reinterpret_cast<const char16_t*>(found->UserName);
    out.comment = reinterpret_cast<const char16_t*>(found->Comment);
    out.type = found->Type;
    out.persist = found->Persist;
    ::CredFree(found);
    return out;
}

TEST(WindowsCredentials, RoundTripsReplaceAndRemove) {
    auto entry = CredentialEntry::open(own_service(), CREDENTIAL_USER);
    ASSERT_TRUE(entry) << entry.error().text();
    auto missing = entry->get_password();
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "No matching entry found in secure storage");

    // The entry is not deleted between rounds, so the second and third writes replace the one
    // before. The empty secret comes last: it must read back as empty text rather than as a
    // missing entry, and the raw check after the loop expects its empty blob.
    for (const std::string secret : {"first token", "второй ключ 🔑", ""}) {
        SCOPED_TRACE(secret);
        auto stored = entry->set_password(secret);
        ASSERT_TRUE(stored) << stored.error().text();
        auto read = entry->get_password();
        ASSERT_TRUE(read) << read.error().text();
        EXPECT_EQ(*read, secret);
    }
    // The record as other programs find it.
    const Stored raw = read_raw(*entry);
    ASSERT_TRUE(raw.found);
    EXPECT_TRUE(raw.blob.empty());
    EXPECT_EQ(raw.user, u"refresh_token");
    EXPECT_EQ(raw.comment, wide(CREDENTIAL_COMMENT));
    EXPECT_EQ(raw.type, static_cast<DWORD>(CRED_TYPE_GENERIC));
    EXPECT_EQ(raw.persist, static_cast<DWORD>(CRED_PERSIST_ENTERPRISE));

    ASSERT_TRUE(entry->set_password("ab"));
    // Each unit is stored low byte first and no terminator follows, so two letters make four
    // bytes.
    EXPECT_EQ(read_raw(*entry).blob, (std::vector<std::uint8_t>{'a', 0, 'b', 0}));

    ASSERT_TRUE(entry->delete_credential());
    EXPECT_FALSE(read_raw(*entry).found);
    // At this level, removing an entry that is gone is an error; the clear_auth_token command,
    // tested further down, reports success in the same case.
    auto again = entry->delete_credential();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, CredentialErrorKind::NoEntry);
}

TEST(WindowsCredentials, SecretLimitIsCheckedBeforeTheStore) {
    auto entry = CredentialEntry::open(own_service(), CREDENTIAL_USER);
    ASSERT_TRUE(entry);
    // 1280 UTF-16 units fit; one more is refused here (the store itself would take it).
    const std::string fits(1280, 'k');
    ASSERT_TRUE(entry->set_password(fits));
    // 1280 units of two bytes each make 2560 bytes, the number that the error text below gives as
    // its limit.
    EXPECT_EQ(read_raw(*entry).blob.size(), 2560u);
    auto too_long = entry->set_password(fits + "k");
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error().kind, CredentialErrorKind::TooLong);
    EXPECT_EQ(too_long.error().text(),
              "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars");
    // A surrogate pair counts two units: 1279 + 2 is over.
    auto pair_over = entry->set_password(std::string(1279, 'k') + "😀");
    ASSERT_FALSE(pair_over);
    EXPECT_EQ(pair_over.error().kind, CredentialErrorKind::TooLong);
    // Both refused writes must leave the stored secret as it was.
    auto kept = entry->get_password();
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, fits);
    ASSERT_TRUE(entry->delete_credential());
}

TEST(WindowsCredentials, OddLengthBlobFromAnotherProgram) {
    auto entry = CredentialEntry::open(own_service(), CREDENTIAL_USER);
    ASSERT_TRUE(entry);
    const auto target = wide(entry->target());
    // Three bytes do not divide into 16-bit units, so the blob cannot be decoded as text.
    BYTE blob[3] = {'a', 0, 'b'};
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    // The structure wants a non-const pointer, hence the cast. It points into target, which has to
    // live until the write is done.
    credential.TargetName = const_cast<LPWSTR>(reinterpret_cast<LPCWSTR>(target.c_str()));
    credential.CredentialBlobSize = sizeof blob;
    credential.CredentialBlob = blob;
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    ASSERT_TRUE(::CredWriteW(&credential, 0));

    auto read = entry->get_password();
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().text(), "Data is not UTF-8 encoded");
    // Deleting does not depend on the secret being readable, so a record that cannot be decoded
    // can still be removed.
    ASSERT_TRUE(entry->delete_credential());
    EXPECT_FALSE(read_raw(*entry).found);
}

TEST(WindowsCredentials, TokenCommandsOnTheLaunchersEntry) {
    test::Harness harness;
    // The commands take no service name, so this test cannot have an entry of its own and first
    // clears whatever token is there.
    auto cleared = harness.call("clear_auth_token");
    ASSERT_TRUE(cleared.ok()) << cleared.error();
    auto none = harness.call("get_stored_auth_token");
    ASSERT_TRUE(none.ok()) << none.error();
    // A missing token is a successful call with a null value, not an error.
    EXPECT_TRUE(none.value().is_null());

    auto stored = harness.call("store_auth_token", Json{{"refreshToken", "tok-123"}});
    ASSERT_TRUE(stored.ok()) << stored.error();
    auto got = harness.call("get_stored_auth_token");
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got.value(), "tok-123");
    // Clearing twice: the second finds nothing and still succeeds.
    EXPECT_TRUE(harness.call("clear_auth_token").ok());
    EXPECT_TRUE(harness.call("clear_auth_token").ok());
    EXPECT_TRUE(harness.call("get_stored_auth_token").value().is_null());
}

}  // namespace
}  // namespace kestran
