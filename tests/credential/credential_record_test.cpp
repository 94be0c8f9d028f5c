// The OS-independent half of the credential store: texts, blob coding, limits and the
// Windows record. Runs without any credential store.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/credential_record.h"

namespace kestran {
namespace {

// Takes ints so that character literals and hex values can stand in one list. The cast keeps the
// low eight bits, so a value must lie between 0 and 255 to arrive unchanged.
std::vector<std::uint8_t> bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// The braces hold two pointers, which cannot convert to bytes, so the vector's range constructor
// is chosen. The copy lets a failed comparison print both byte lists.
std::vector<std::uint8_t> blob_bytes(const SecretBytes& blob) {
    return {blob.data(), blob.data() + blob.size()};
}

// The account comes first, then the dot, then the service. The next test expects the same string
// as UTF-16 in target_name, so both change together.
TEST(CredentialRecord, TargetNameIsAccountDotService) {
    EXPECT_EQ(credential_target_name(CREDENTIAL_SERVICE, CREDENTIAL_USER),
              "refresh_token.kestran-launcher");
}

TEST(CredentialRecord, BuiltRecordHasTheFixedFieldsInOrder) {
    // The secret is "t" and U+00E9: three UTF-8 bytes but two UTF-16 units. That makes the blob 74
    // 00 E9 00, and credential_blob_size is its length in bytes, 4, not the unit count or the
    // UTF-8 length.
    auto record = build_credential_record(CREDENTIAL_SERVICE, CREDENTIAL_USER, "t\xC3\xA9");
    ASSERT_TRUE(record) << record.error().text();
    EXPECT_EQ(record->flags, 0u);
    EXPECT_EQ(record->type, 1u);
    EXPECT_EQ(record->target_name, u"refresh_token.kestran-launcher");
    // The wording of the comment is left open; it must only be present and within the limit.
    EXPECT_FALSE(record->comment.empty());
    EXPECT_LE(record->comment.size(), CREDENTIAL_MAX_COMMENT);
    EXPECT_EQ(record->last_written, 0u);
    EXPECT_EQ(record->credential_blob_size, 4u);
    EXPECT_EQ(blob_bytes(record->credential_blob), bytes({'t', 0, 0xE9, 0}));
    EXPECT_EQ(record->persist, 3u);
    EXPECT_EQ(record->attribute_count, 0u);
    EXPECT_EQ(record->target_alias, u"");
    EXPECT_EQ(record->user_name, u"refresh_token");
    // Every text field reaches Windows NUL-terminated.
    EXPECT_EQ(record->target_name.c_str()[record->target_name.size()], u'\0');
}

// An empty secret is accepted and gives a zero-length blob, unlike an empty target, which the
// limit check refuses.
TEST(CredentialRecord, EmptySecretIsAnEmptyBlob) {
    auto record = build_credential_record(CREDENTIAL_SERVICE, CREDENTIAL_USER, "");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->credential_blob_size, 0u);
    EXPECT_EQ(record->credential_blob.size(), 0u);
}

// The limit is 2560 bytes of UTF-16, which is 1280 units of two bytes each. The UTF-8 length plays
// no part, so the cases pair secrets of very different byte lengths with the same unit count.
TEST(CredentialRecord, SecretLimitCountsUtf16Units) {
    struct Case {
        std::string secret;
        bool fits;
    };
    const std::string astral = "\xF0\x9F\x94\x91";  // two UTF-16 units
    std::string astral_1280;
    // 640 characters of two units each make exactly 1280 units, or 2560 bytes, which still fits.
    // One more "a" gives 1281 units, or 2562 bytes, and is refused.
    for (int i = 0; i < 640; ++i) astral_1280 += astral;
    const std::vector<Case> cases = {
        {std::string(1280, 'a'), true},
        {std::string(1281, 'a'), false},
        {astral_1280, true},
        {astral_1280 + "a", false},
        // 1280 BMP characters of three UTF-8 bytes each: 3840 bytes, still 1280 units.
        {[] {
             std::string s;
             for (int i = 0; i < 1280; ++i) s += "\xE2\x82\xAC";
             return s;
         }(),
         true},
    };
    for (const auto& c : cases) {
        auto record = build_credential_record(CREDENTIAL_SERVICE, CREDENTIAL_USER, c.secret);
        EXPECT_EQ(record.has_value(), c.fits) << c.secret.size() << " bytes";
        // A failed EXPECT does not end the test, so error() is read only once it is certain that
        // the result holds one.
        if (!c.fits && !record) {
            EXPECT_EQ(record.error().kind, CredentialErrorKind::TooLong);
            EXPECT_EQ(record.error().text(),
                      "Attribute 'password encoded as UTF-16' is longer than platform limit of "
                      "2560 chars");
        }
    }
}

// Each case breaks one limit and also those checked after it, so the returned text shows which
// check came first. The order is user, empty target, long target, target alias, comment, secret.
TEST(CredentialRecord, LimitsAreCheckedInTheirOrder) {
    // Each of these four strings is one character above its limit: 513 for the user, 32767 for the
    // target, 256 for the alias and for the comment.
    const std::string long_user(514, 'u');
    const std::string long_target(32768, 't');
    const std::string long_alias(257, 'a');
    const std::string long_comment(257, 'c');
    struct Case {
        CredentialAttributes attributes;
        // The size in bytes of the encoded secret; 2562 in the cases is one UTF-16 unit too many.
        // With no value there is no secret to measure, and the other limits still apply.
        std::optional<std::size_t> secret_bytes;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{long_user, long_target, long_alias, long_comment},
         2562,
         "Attribute 'user' is longer than platform limit of 513 chars"},
        {{"u", "", long_alias, long_comment}, 2562, "Attribute target is invalid: cannot be empty"},
        {{"u", long_target, long_alias, long_comment},
         2562,
         "Attribute 'target' is longer than platform limit of 32767 chars"},
        {{"u", "t", long_alias, long_comment},
         2562,
         "Attribute 'target alias' is longer than platform limit of 256 chars"},
        {{"u", "t", "", long_comment},
         2562,
         "Attribute 'comment' is longer than platform limit of 256 chars"},
        {{"u", "t", "", ""},
         2562,
         "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars"},
    };
    for (const auto& c : cases) {
        auto checked = check_credential_limits(c.attributes, c.secret_bytes);
        ASSERT_FALSE(checked) << c.text;
        EXPECT_EQ(checked.error().text(), c.text);
    }
    // Values exactly at the limits must pass, so the limits are inclusive. The alias string serves
    // as the comment too, since both allow 256.
    const std::string user_513(513, 'u');
    const std::string target_32767(32767, 't');
    const std::string alias_256(256, 'a');
    EXPECT_TRUE(check_credential_limits({user_513, target_32767, alias_256, alias_256}, 2560));
    EXPECT_TRUE(check_credential_limits({"u", "t", "", ""}, std::nullopt));
}

TEST(CredentialBlob, RoundTripsThroughUtf16LittleEndian) {
    struct Case {
        std::string text;
        std::vector<std::uint8_t> blob;
    };
    // U+1F511 shows the surrogate arithmetic: less 0x10000 it is 0xF511, whose upper ten bits 0x3D
    // give D83D and lower ten bits 0x111 give DD11, stored low byte first as 3D D8 11 DD. The last
    // case joins U+FFFF, the highest single unit, to U+10FFFF, the highest pair.
    const std::vector<Case> cases = {
        {"", {}},
        {"Ab", bytes({'A', 0, 'b', 0})},
        {"\xC3\xA9\xE2\x82\xAC", bytes({0xE9, 0x00, 0xAC, 0x20})},                      // é €
        {"\xF0\x9F\x94\x91", bytes({0x3D, 0xD8, 0x11, 0xDD})},                          // U+1F511
        {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", bytes({0xFF, 0xFF, 0xFF, 0xDB, 0xFF, 0xDF})},  // edges
    };
    for (const auto& c : cases) {
        auto blob = encode_secret_blob(c.text);
        ASSERT_TRUE(blob);
        EXPECT_EQ(blob_bytes(*blob), c.blob) << c.text;
        auto text = decode_secret_blob(c.blob);
        ASSERT_TRUE(text) << c.text;
        EXPECT_EQ(*text, c.text);
    }
}

// Decoding refuses a malformed blob as a whole; no replacement character is put in. For 3D D8 61
// 00 the high surrogate D83D needs a unit from DC00 to DFFF next, but gets 0061.
TEST(CredentialBlob, InvalidBlobsAreTheBadEncodingError) {
    const std::vector<std::vector<std::uint8_t>> blobs = {
        bytes({'a'}),                     // odd length
        bytes({'a', 0, 'b'}),             // odd length after valid units
        bytes({0x3D, 0xD8}),              // high surrogate at the end
        bytes({0x3D, 0xD8, 'a', 0}),      // high surrogate before a plain unit
        bytes({0x11, 0xDD, 'a', 0}),      // lone low surrogate
        bytes({0x3D, 0xD8, 0x3D, 0xD8}),  // two high surrogates
    };
    for (const auto& blob : blobs) {
        auto text = decode_secret_blob(blob);
        ASSERT_FALSE(text) << blob.size();
        EXPECT_EQ(text.error().kind, CredentialErrorKind::BadEncoding);
        EXPECT_EQ(text.error().text(), "Data is not UTF-8 encoded");
    }
}

// The byte FF cannot occur in UTF-8. Encoding fails with the same kind that decoding gives for a
// bad blob.
TEST(CredentialBlob, TextThatIsNotUtf8IsRefused) {
    auto blob = encode_secret_blob("a\xFF");
    ASSERT_FALSE(blob);
    EXPECT_EQ(blob.error().kind, CredentialErrorKind::BadEncoding);
}

// Two codes have a kind of their own: 1168 means no entry and 1312 no access to the storage. The
// other codes here are platform failures, shown by name where one is known and by number
// otherwise. The code is printed unsigned, so 0xFFFFFFFF reads 4294967295 and not -1.
TEST(CredentialError, WindowsCodesMapToKindsAndTexts) {
    struct Case {
        std::uint32_t code;
        CredentialErrorKind kind;
        std::string text;
    };
    const std::vector<Case> cases = {
        {87, CredentialErrorKind::PlatformFailure,
         "Platform secure storage failure: Windows ERROR_INVALID_PARAMETER"},
        {1004, CredentialErrorKind::PlatformFailure,
         "Platform secure storage failure: Windows ERROR_INVALID_FLAGS"},
        {1168, CredentialErrorKind::NoEntry, "No matching entry found in secure storage"},
        {1312, CredentialErrorKind::NoStorageAccess,
         "Couldn't access platform secure storage: Windows ERROR_NO_SUCH_LOGON_SESSION"},
        {2202, CredentialErrorKind::PlatformFailure,
         "Platform secure storage failure: Windows ERROR_BAD_USERNAME"},
        {5, CredentialErrorKind::PlatformFailure,
         "Platform secure storage failure: Windows error code 5"},
        {0xFFFFFFFFu, CredentialErrorKind::PlatformFailure,
         "Platform secure storage failure: Windows error code 4294967295"},
    };
    for (const auto& c : cases) {
        const CredentialError error = CredentialError::from_windows_code(c.code);
        EXPECT_EQ(error.kind, c.kind) << c.code;
        EXPECT_EQ(error.text(), c.text);
    }
    // The NoEntry text above leaves out the Windows name, so the name for 1168 is checked here on
    // its own.
    EXPECT_EQ(windows_error_text(1168), "Windows ERROR_NOT_FOUND");
}

TEST(CredentialSecrets, SecureZeroClearsEveryByte) {
    // The buffer starts as 0xAB so that a byte left untouched would stand out against the expected
    // zeros.
    std::vector<std::uint8_t> buffer(64, 0xAB);
    secure_zero(buffer.data(), buffer.size());
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(64, 0));

    std::string secret = "a refresh token long enough to live on the heap";
    wipe(secret);
    EXPECT_TRUE(secret.empty());
}

}  // namespace
}  // namespace kestran
