// The token commands with no Secret Service to answer: every one is the no-access error.
// ctest runs this once with no session bus and once on a bus that offers no services; in
// the second case KESTRAN_EXPECT_STORAGE_DETAIL holds the exact reason.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "harness/harness.h"

namespace kestran {
namespace {

TEST(TokenCommandsWithoutSecretService, EveryCommandReportsNoStorageAccess) {
    test::Harness harness;
    const std::string prefix = "Couldn't access platform secure storage: ";
    const char* expected_detail = std::getenv("KESTRAN_EXPECT_STORAGE_DETAIL");
    const std::pair<const char*, Json> calls[] = {
        {"store_auth_token", Json{{"refreshToken", "t"}}},
        {"get_stored_auth_token", Json::object()},
        {"clear_auth_token", Json::object()},
    };
    for (const auto& [name, args] : calls) {
        auto r = harness.call(name, args);
        ASSERT_TRUE(r.reply) << name;
        ASSERT_FALSE(r.ok()) << name;
        ASSERT_EQ(r.error().rfind(prefix, 0), 0u) << r.error();
        EXPECT_GT(r.error().size(), prefix.size()) << name;
        if (expected_detail != nullptr) {
            EXPECT_EQ(r.error(), prefix + expected_detail);
        }
    }
}

}  // namespace
}  // namespace kestran
