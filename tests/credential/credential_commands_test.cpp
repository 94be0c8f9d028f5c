// The three token commands against a real Secret Service (run by tests/support/with-keyring.sh
// on a private session bus, one fresh keyring per test).

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <string>

#include "harness/harness.h"

namespace kestran {
namespace {

// What another program that knows the entry's attributes would use to reach it.
const SecretSchema* foreign_schema() {
    // Static, so the returned pointer stays valid after the call. With SECRET_SCHEMA_NONE the
    // schema name takes part in matching along with the attributes, so it has to equal the one the
    // entry was stored under. The entry with a null name ends the attribute list.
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

// The harness is a member, so each test gets a new one, but entries live in the keyring outside
// it. Tests that expect null at the start depend on the keyring being empty.
class TokenCommands : public ::testing::Test {
  protected:
    Json get() {
        auto r = harness.call("get_stored_auth_token");
        EXPECT_TRUE(r.ok()) << (r.reply ? r.error() : "no reply");
        // The marker keeps a failed read apart from null, which means that nothing is stored, and
        // lets the caller's comparison fail too.
        return r.ok() ? r.value() : Json("<failed>");
    }
    test::CallResult store(const std::string& token) {
        return harness.call("store_auth_token", Json{{"refreshToken", token}});
    }

    test::Harness harness;
};

TEST_F(TokenCommands, NothingStoredReadsAsNullAndClearsAsNull) {
    EXPECT_EQ(get(), Json(nullptr));
    // The second round clears again with nothing there, so clearing has to succeed whether or not
    // an entry exists.
    for (int i = 0; i < 2; ++i) {
        auto cleared = harness.call("clear_auth_token");
        ASSERT_TRUE(cleared.ok()) << cleared.error();
        EXPECT_EQ(cleared.value(), Json(nullptr));
    }
}

TEST_F(TokenCommands, StoreReplacesAndClearRemoves) {
    auto first = store("first.token.value");
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(first.value(), Json(nullptr));
    EXPECT_EQ(get(), Json("first.token.value"));

    // Outer spaces, quotes, a backslash and a newline must survive, which shows that the token is
    // neither trimmed nor altered by escaping.
    ASSERT_TRUE(store("  second \"token\" \\ \n").ok());
    EXPECT_EQ(get(), Json("  second \"token\" \\ \n"));

    ASSERT_TRUE(harness.call("clear_auth_token").ok());
    EXPECT_EQ(get(), Json(nullptr));
}

TEST_F(TokenCommands, EmptyTokenReadsBackAsEmptyText) {
    ASSERT_TRUE(store("").ok());
    // An empty token is still a stored one and must not be confused with null.
    EXPECT_EQ(get(), Json(""));
}

TEST_F(TokenCommands, NonAsciiAstralAndNulCharactersRoundTrip) {
    using namespace std::string_literals;
    // The s suffix keeps the length of each literal. Without it "left\0right" would end at the NUL
    // and lose 6 of its 10 characters.
    for (const std::string& token :
         {"caf\xC3\xA9-\xE6\x97\xA5\xE6\x9C\xAC-\xF0\x9F\x94\x91-\xF0\x9F\x98\x80"s, "left\0right"s,
          "\0"s, "end\0"s}) {
        ASSERT_TRUE(store(token).ok());
        EXPECT_EQ(get(), Json(token)) << json_to_string(Json(token));
    }
}

TEST_F(TokenCommands, TokenOverTheLimitIsRefusedAndTheEarlierOneStays) {
    // The limit is 2560 bytes of UTF-16, so 1280 one-unit characters fit exactly and 1281 need
    // 2562.
    const std::string at_limit(1280, 'x');
    ASSERT_TRUE(store(at_limit).ok());
    EXPECT_EQ(get(), Json(at_limit));

    std::string astral_over;  // 641 characters outside the BMP: 1282 code units
    // Only 641 characters, yet 641 * 4 = 2564 bytes in UTF-16, so a limit that counted characters
    // would let this through.
    for (int i = 0; i < 641; ++i) astral_over += "\xF0\x9F\x94\x91";
    for (const std::string& too_long : {std::string(1281, 'y'), astral_over}) {
        auto refused = store(too_long);
        ASSERT_TRUE(refused.reply);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error(),
                  "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 "
                  "chars");
    }
    EXPECT_EQ(get(), Json(at_limit));
}

TEST_F(TokenCommands, MissingOrNonTextArgumentIsTheArgumentError) {
    for (const Json& args :
         {Json::object(), Json{{"refreshToken", 5}}, Json{{"refreshToken", nullptr}}}) {
        auto r = harness.call("store_auth_token", args);
        ASSERT_TRUE(r.reply);
        ASSERT_FALSE(r.ok());
        // rfind with position 0 can match only at the start, so this is a prefix test. The rest of
        // the message is left open because the three arguments are wrong in different ways.
        EXPECT_EQ(
            r.error().rfind("invalid args `refreshToken` for command `store_auth_token`: ", 0), 0u)
            << r.error();
    }
    EXPECT_EQ(get(), Json(nullptr));
}

TEST_F(TokenCommands, EntryIsLabelledWithTheTargetName) {
    ASSERT_TRUE(store("labelled").ok());
    GError* error = nullptr;
    // SECRET_SEARCH_ALL returns all matches instead of the first, so the length check below would
    // also reveal a duplicate entry.
    GList* found =
        secret_password_search_sync(foreign_schema(), SECRET_SEARCH_ALL, nullptr, &error, "service",
                                    "kestran-launcher", "account", "refresh_token", nullptr);
    ASSERT_EQ(error, nullptr) << error->message;
    ASSERT_EQ(g_list_length(found), 1u);
    gchar* label = secret_retrievable_get_label(SECRET_RETRIEVABLE(found->data));
    EXPECT_STREQ(label, "refresh_token.kestran-launcher");
    g_free(label);
    // Frees the list and drops the reference held on each item; the label is a separate allocation
    // and is freed on its own.
    g_list_free_full(found, g_object_unref);
}

TEST_F(TokenCommands, SecretThatIsNotUtf8FailsToReadButClears) {
    // Written by another program under the same attributes, with bytes that are not text.
    SecretValue* value = secret_value_new("bad\xFF\xFE", 5, "application/octet-stream");
    GError* error = nullptr;
    const gboolean stored = secret_password_store_binary_sync(
        foreign_schema(), SECRET_COLLECTION_DEFAULT, "foreign", value, nullptr, &error, "service",
        "kestran-launcher", "account", "refresh_token", nullptr);
    secret_value_unref(value);
    ASSERT_TRUE(stored) << (error ? error->message : "");

    auto read = harness.call("get_stored_auth_token");
    ASSERT_TRUE(read.reply);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), "Data is not UTF-8 encoded");

    // An entry that cannot be read must still be removable; afterwards the read gives null instead
    // of the encoding error.
    ASSERT_TRUE(harness.call("clear_auth_token").ok());
    EXPECT_EQ(get(), Json(nullptr));
}

}  // namespace
}  // namespace kestran
