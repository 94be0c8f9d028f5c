/*
 * Sends commands by name through a Harness and checks the reply together with the state it leaves:
 * the maintenance flag, the global pause flag or a folder on disk. A reply is looked at in stages:
 * whether the name is known, whether there is a reply, then its value or error text. The argument
 * readers are also called directly, which pins their error texts without a command body. The
 * config folder tests change environment variables and the current folder, which belong to the
 * whole process, so they put them back and must not share the process with parallel tests.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/download_pause.h"
#include "harness/harness.h"

using namespace kestran;
using kestran::test::Harness;

namespace fs = std::filesystem;

// Each name misses a real command by case, a trailing blank or a cut-off end, or is empty or
// foreign. Such a call is unknown and has no reply at all, which differs from a known command that
// fails.
TEST(Dispatch, NamesAreMatchedExactly) {
    Harness h;
    for (const char* name : {"Pause_download", "pause_download ", "PAUSE_DOWNLOAD", "pause", "",
                             "plugin:window|hide"}) {
        auto r = h.call(name);
        EXPECT_FALSE(r.known) << name;
        EXPECT_FALSE(r.reply) << name;
    }
    // The exact spelling works on the same harness, so the misses above come from the names alone.
    EXPECT_TRUE(h.call("pause_download").known);
}

// Values are not converted: the text "true", the number 1 and null are all refused for a boolean,
// and a missing key has a message of its own.
TEST(Dispatch, ArgumentErrorsStopTheBody) {
    struct Case {
        Json args;
        std::string error;
    } cases[] = {
        {Json::object(),
         "invalid args `active` for command `set_maintenance_flag`: command "
         "set_maintenance_flag missing required key active"},
        {{{"active", "true"}},
         "invalid args `active` for command `set_maintenance_flag`: invalid type: "
         "string \"true\", expected a boolean"},
        {{{"active", 1}},
         "invalid args `active` for command `set_maintenance_flag`: invalid type: "
         "integer `1`, expected a boolean"},
        {{{"active", nullptr}},
         "invalid args `active` for command `set_maintenance_flag`: invalid type: "
         "null, expected a boolean"},
    };
    Harness h;
    // The flag starts as true, so a refused call that ran the body with a default of false would
    // be seen.
    ASSERT_TRUE(h.call("set_maintenance_flag", {{"active", true}}).ok());
    for (const auto& c : cases) {
        auto r = h.call("set_maintenance_flag", c.args);
        ASSERT_TRUE(r.known);
        ASSERT_TRUE(r.reply);
        EXPECT_EQ(r.error(), c.error);
        EXPECT_EQ(h.state().maintenance().value(), true) << "flag changed by a refused call";
    }
}

// A bytes payload has no keys to look up, so the error names the key that was wanted and differs
// from the one for a missing key.
TEST(Dispatch, BytesPayloadIsAnArgumentError) {
    Harness h;
    auto r = h.call_bytes("set_maintenance_flag", {1, 2, 3});
    ASSERT_TRUE(r.reply);
    EXPECT_EQ(r.error(),
              "invalid args `active` for command `set_maintenance_flag`: command "
              "set_maintenance_flag expected a value for key active but the IPC call used "
              "a bytes payload");
    // Commands without arguments never look at the payload.
    EXPECT_TRUE(h.call_bytes("pause_download", {1}).ok());
}

// Null and absence both read as nullopt, while an empty text stays a given value; what empty means
// is left to the command. A value of another type is an error, not nullopt.
TEST(ArgumentReaders, OptionalTextTakesNullAndAbsenceAsNotGiven) {
    const Payload absent = Json::object();
    const Payload null_value = Json{{"url", nullptr}};
    const Payload empty = Json{{"url", ""}};
    const Payload number = Json{{"url", 5}};
    EXPECT_EQ(command_arg_optional_string(absent, "fetch_x", "url").value(), std::nullopt);
    EXPECT_EQ(command_arg_optional_string(null_value, "fetch_x", "url").value(), std::nullopt);
    EXPECT_EQ(command_arg_optional_string(empty, "fetch_x", "url").value(),
              std::optional<std::string>(""));
    auto r = command_arg_optional_string(number, "fetch_x", "url");
    ASSERT_FALSE(r);
    EXPECT_EQ(
        r.error(),
        "invalid args `url` for command `fetch_x`: invalid type: integer `5`, expected a string");
}

// Integers outside 0 to 4294967295 are an invalid value, other kinds an invalid type. A floating
// point number is refused even when whole, as 7.0 shows. This converter reports the bare reason;
// the map reader puts the argument and command names in front of it.
TEST(ArgumentReaders, U32AndTextMap) {
    EXPECT_EQ(json_value_to_u32(Json(4294967295u)).value(), 4294967295u);
    EXPECT_EQ(json_value_to_u32(Json(-1)).error(), "invalid value: integer `-1`, expected u32");
    EXPECT_EQ(json_value_to_u32(Json(4294967296ull)).error(),
              "invalid value: integer `4294967296`, expected u32");
    EXPECT_EQ(json_value_to_u32(Json(1.5)).error(),
              "invalid type: floating point `1.5`, expected u32");
    EXPECT_EQ(json_value_to_u32(Json(7.0)).error(),
              "invalid type: floating point `7.0`, expected u32");
    EXPECT_EQ(json_value_to_u32(Json("57")).error(), "invalid type: string \"57\", expected u32");

    const Payload ok = Json{{"m", {{"a", "1"}, {"b", "2"}}}};
    EXPECT_EQ(string_map_from_json_value(ok, "c", "m").value().size(), 2u);
    const Payload bad = Json{{"m", {{"a", 1}}}};
    EXPECT_EQ(string_map_from_json_value(bad, "c", "m").error(),
              "invalid args `m` for command `c`: invalid type: integer `1`, expected a string");
    // An empty array holds no wrong element, yet it is refused: the container itself must be an
    // object.
    const Payload array = Json{{"m", Json::array()}};
    EXPECT_EQ(string_map_from_json_value(array, "c", "m").error(),
              "invalid args `m` for command `c`: invalid type: sequence, expected a map");
}

TEST(MaintenanceFlag, StoresAndReportsAPoisonedLock) {
    Harness h;
    EXPECT_EQ(h.state().maintenance().value(), false);
    auto r = h.call("set_maintenance_flag", {{"active", true}});
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.value().is_null());
    EXPECT_EQ(h.state().maintenance().value(), true);
    ASSERT_TRUE(h.call("set_maintenance_flag", {{"active", false}}).ok());
    EXPECT_EQ(h.state().maintenance().value(), false);

    // From here on the lock reports failure, and the command passes that on as an ordinary error
    // reply.
    h.state().poison();
    r = h.call("set_maintenance_flag", {{"active", true}});
    EXPECT_EQ(r.error(), "poisoned lock: another task failed inside");
}

// Two pauses are undone by one resume, so this is a flag and not a counter. It is global and
// outlives the harness; ending on resume leaves it false for later tests.
TEST(PauseResume, FlipTheSharedFlag) {
    Harness h;
    ASSERT_TRUE(h.call("pause_download").ok());
    EXPECT_TRUE(DOWNLOAD_PAUSED.load());
    ASSERT_TRUE(h.call("pause_download").ok());
    ASSERT_TRUE(h.call("resume_download").ok());
    EXPECT_FALSE(DOWNLOAD_PAUSED.load());
}

#ifndef _WIN32
// The folder follows XDG here; the Windows tests of the platform check the known folder.
namespace {

// Sets or unsets an environment variable for the scope of one test.
class ScopedEnv {
  public:
    // A null value unsets the variable. The old value is copied before the change, because setenv
    // may invalidate the pointer that getenv gave.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    // Only the pointer is kept, so the name must outlive this object; the tests pass literals.
    const char* name_;
    // Empty optional means the variable was not set before, which is not the same as set to an
    // empty text; the destructor needs the difference.
    std::optional<std::string> old_;
};

fs::path make_temp_dir() {
    // mkdtemp writes the chosen name over the six X characters, so it needs a writable buffer
    // instead of a literal.
    std::string tmpl = (fs::temp_directory_path() / "kestran-test-XXXXXX").string();
    return fs::path(mkdtemp(tmpl.data()));
}

}  // namespace

TEST(ConfigDir, CreatesTheFolderOnceAndReturnsTheSamePath) {
    const fs::path base = make_temp_dir();
    // Set before the call, so that the folder is made under the temporary base and not in the
    // user's real configuration.
    ScopedEnv xdg("XDG_CONFIG_HOME", base.c_str());
    Harness h;
    auto first = h.call("get_default_config_dir");
    // The second call finds the folder already there and must still succeed.
    auto second = h.call("get_default_config_dir");
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_EQ(first.value(), second.value());
    EXPECT_EQ(first.value().get<std::string>(), (base / "Ostrandel" / "KESTRAN").string());
    EXPECT_TRUE(fs::is_directory(base / "Ostrandel" / "KESTRAN"));
    EXPECT_TRUE(fs::is_empty(base / "Ostrandel" / "KESTRAN"));
    fs::remove_all(base);
}

TEST(ConfigDir, FallsBackToTheCurrentFolderWithoutAHome) {
    const fs::path base = make_temp_dir();
    ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    ScopedEnv home("HOME", nullptr);
    const fs::path old_cwd = fs::current_path();
    // The fallback is relative to the current folder, so the test moves into the temporary one to
    // keep the new folder out of the place it was started from.
    fs::current_path(base);
    Harness h;
    auto r = h.call("get_default_config_dir");
    // Goes back before the assertions: a failed ASSERT leaves the function at once and would
    // strand later tests in the temporary folder.
    fs::current_path(old_cwd);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value().get<std::string>(), "./Ostrandel/KESTRAN");
    EXPECT_TRUE(fs::is_directory(base / "Ostrandel" / "KESTRAN"));
    fs::remove_all(base);
}

TEST(ConfigDir, AFileInThePlaceOfTheFolderIsAnIoError) {
    const fs::path base = make_temp_dir();
    fs::create_directories(base / "Ostrandel");
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // the command runs.
    std::ofstream(base / "Ostrandel" / "KESTRAN") << "x";
    ScopedEnv xdg("XDG_CONFIG_HOME", base.c_str());
    Harness h;
    auto r = h.call("get_default_config_dir");
    ASSERT_TRUE(r.reply);
    ASSERT_FALSE(r.ok());
    // The system's own text and number are passed on; 17 is EEXIST.
    EXPECT_EQ(r.error(), "File exists (os error 17)");
    fs::remove_all(base);
}
#endif
