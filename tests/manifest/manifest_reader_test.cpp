/*
 * Feeds manifest texts to the strict reader, the tolerant reader and the one that combines them,
 * and compares what each makes of them. Results are turned back into JSON by
 * launcher_manifest_to_json, so one string comparison covers every member that is written. The
 * tables are built from small helpers that paste raw JSON together, and check() runs each row
 * through the three readers. Two further tests stand apart from check(): one pins the exact
 * positions in strict errors, the other pins the writer's escaping and a round trip through the
 * strict reader.
 */
#include <gtest/gtest.h>

#include "manifest/manifest.h"

using namespace kestran;

namespace {

// Written with the writer's member order and spacing, so the same text serves as input and as part
// of the expected reply.
const std::string LAUNCHER =
    R"({"version":"0.1.4","min_required_version":"0.1.0","download_url":"https://l.example/dl"})";

// A game section in declaration order, as the writer also writes it.
std::string game(const std::string& build, const std::string& size,
                 const std::string& tail = R"("K.exe")") {
    // The three arguments are pasted in as raw JSON. A string value therefore brings its own
    // quotes, as in game("\"0057\"", "0"), and tail can carry further members after the executable
    // path, as in "K.exe","x":true.
    return R"({"version":"1.2.0","build_number":)" + build + R"(,"size_bytes":)" + size +
           R"(,"archive_url":"https://g.example/a.zip","manifest_hashes_url":"https://g.example/h.json",)"
           R"("executable_rel_path":)" +
           tail + "}";
}

// A manifest with the launcher section and the given further members (each starting with ",").
std::string doc(const std::string& members) {
    // With an empty argument this gives the smallest manifest used here, the launcher section
    // alone. Nothing checks for repeated names, which the duplicate cases rely on.
    return R"({"launcher":)" + LAUNCHER + members + "}";
}

// How a maintenance section that is absent, or unusable to the tolerant reader, is written: the
// reply has an object here, not null.
const std::string NO_MAINTENANCE = R"({"active":false,"message":""})";

// The defaults describe what a manifest with only LAUNCHER is written as, so a case names just the
// parts that differ. Arguments are raw JSON, and the member order is the writer's, whatever the
// order in the input.
std::string reply(const std::string& schema = "null", const std::string& game_json = "null",
                  const std::string& maintenance = NO_MAINTENANCE, const std::string& news = "null",
                  const std::string& launcher = LAUNCHER) {
    return R"({"schema_version":)" + schema + R"(,"launcher":)" + launcher + R"(,"game":)" +
           game_json + R"(,"maintenance":)" + maintenance + R"(,"news_feed_url":)" + news + "}";
}

// Cannot be mistaken for a reply, since a reply starts with a brace.
constexpr const char* NONE = "<none>";

struct Case {
    const char* name;
    std::string text;
    // The strict reader's reply, or "error: " and the start of its error message.
    std::string strict;
    // The tolerant reader's reply, or NONE.
    std::string lenient;
};

// The prefix lets one string hold either outcome; check() tells them apart by it.
std::string strict_outcome(const std::string& text) {
    auto manifest = deserialize_launcher_manifest(text);
    return manifest ? launcher_manifest_to_json(*manifest) : "error: " + manifest.error().text();
}

// The tolerant reader gives no reason when it fails, so there is only one failure value.
std::string lenient_outcome(const std::string& text) {
    auto manifest = parse_manifest_lenient(text);
    return manifest ? launcher_manifest_to_json(*manifest) : NONE;
}

// A strict error is compared as a beginning, so the tables leave out line and column. The words "
// at line " are part of the comparison, which makes the message itself match to its end: an
// expected "expected value" would not accept a longer message.
void check(const Case& c) {
    SCOPED_TRACE(c.name);
    std::string strict = strict_outcome(c.text);
    if (c.strict.rfind("error: ", 0) == 0) {
        // The message, then its position.
        EXPECT_EQ(strict.rfind(c.strict + " at line ", 0), 0u) << strict;
    } else {
        EXPECT_EQ(strict, c.strict);
    }
    EXPECT_EQ(lenient_outcome(c.text), c.lenient);

    // Combined: strict, else tolerant, else the strict error.
    auto combined = read_launcher_manifest(c.text);
    if (c.strict.rfind("error: ", 0) != 0) {
        ASSERT_TRUE(combined);
        EXPECT_EQ(launcher_manifest_to_json(*combined), c.strict);
    } else if (c.lenient != NONE) {
        ASSERT_TRUE(combined);
        EXPECT_EQ(launcher_manifest_to_json(*combined), c.lenient);
    } else {
        // Compared with the full strict text, position included, so the combined reader must hand
        // on the original error and not word its own.
        ASSERT_FALSE(combined);
        EXPECT_EQ("error: " + combined.error().text(), strict);
    }
}

}  // namespace

TEST(ManifestReaders, SectionsAndDefaults) {
    // The last literal already closes the object and doc() adds another brace, which is why the
    // "full manifest" case passes the text without its final character.
    const std::string full = doc(
        R"(,"schema_version":3,"game":)" + game("57", "1000") +
        R"(,"maintenance":{"active":true,"message":"Down"},"news_feed_url":" https://n.example/f "})");
    // An absent maintenance section is fine for the strict reader, but an explicit null is an
    // error, while game may be either. A wrong kind for active fails strictly and reads as false
    // in the tolerant reader. Unknown members are skipped at each level, and names are
    // case-sensitive: "Version":7 beside "version" is neither a duplicate nor a wrong kind.
    Case cases[] = {
        {"only launcher", doc(""), reply(), reply()},
        {"game null", doc(R"(,"game":null)"), reply(), reply()},
        {"maintenance absent, members in any order",
         R"({"news_feed_url":"https://n.example/f","game":)" + game("1", "2") + R"(,"launcher":)" +
             LAUNCHER + "}",
         reply("null", game("1", "2"), NO_MAINTENANCE, R"("https://n.example/f")"),
         reply("null", game("1", "2"), NO_MAINTENANCE, R"("https://n.example/f")")},
        {"full manifest", full.substr(0, full.size() - 1),
         reply("3", game("57", "1000"), R"({"active":true,"message":"Down"})",
               R"("https://n.example/f")"),
         // The tolerant reader drops the message and keeps the text untrimmed.
         reply("3", game("57", "1000"), R"({"active":true,"message":""})",
               R"(" https://n.example/f ")")},
        {"maintenance null", doc(R"(,"maintenance":null)"),
         "error: invalid type: null, expected struct MaintenanceSection", reply()},
        {"maintenance active not a boolean", doc(R"(,"maintenance":{"active":"yes"})"),
         "error: invalid type: string \"yes\", expected a boolean", reply()},
        {"maintenance active, no message", doc(R"(,"maintenance":{"active":true})"),
         reply("null", "null", R"({"active":true,"message":""})"),
         reply("null", "null", R"({"active":true,"message":""})")},
        {"unknown members at every level",
         R"({"zzz":[[{"a":[1,2,{"b":null}]}]],"launcher":{"version":"0.1.4","extra":{"x":-1.5e3},)"
         R"("min_required_version":"0.1.0","download_url":"https://l.example/dl","Version":7},"game":)" +
             game("5", "6", R"("K.exe","x":true)") +
             R"(,"maintenance":{"active":false,"note":[]}})",
         reply("null", game("5", "6")), reply("null", game("5", "6"))},
    };
    for (const auto& c : cases) check(c);
}

TEST(ManifestReaders, BuildNumbersAndSizes) {
    // What the tolerant reader gives wherever it cannot use the build number, with a size of 0.
    const std::string zero = game("0", "0");
    // The strict reader takes a build number as an integer up to 4294967295, as null for 0, or as
    // a string with outer spaces and at most one plus; 7.0 fails although it is whole. Sizes are
    // looser: fractions are cut off, so 7.9 gives 7, and 1e30 stops at the largest u64. Yet -0.5
    // is refused rather than cut to 0. The tolerant reader turns strings, fractions and negatives
    // into 0 and keeps the low 32 bits of a large build number: 4294967353 - 4294967296 = 57.
    Case cases[] = {
        {"plain", doc(",\"game\":" + game("57", "1000")), reply("null", game("57", "1000")),
         reply("null", game("57", "1000"))},
        {"build string with plus and spaces", doc(",\"game\":" + game(R"(" +57 ")", "0")),
         reply("null", game("57", "0")), reply("null", zero)},
        {"build string with leading zeros", doc(",\"game\":" + game(R"("0057")", "0")),
         reply("null", game("57", "0")), reply("null", zero)},
        {"build string at the limit", doc(",\"game\":" + game(R"("4294967295")", "0")),
         reply("null", game("4294967295", "0")), reply("null", zero)},
        {"build null", doc(",\"game\":" + game("null", "null")), reply("null", zero),
         reply("null", zero)},
        {"build string with minus", doc(",\"game\":" + game(R"("-1")", "0")),
         "error: build_number string is not a u32", reply("null", zero)},
        {"build string over the limit", doc(",\"game\":" + game(R"("4294967296")", "0")),
         "error: build_number string is not a u32", reply("null", zero)},
        {"build string empty", doc(",\"game\":" + game(R"("")", "0")),
         "error: build_number string is not a u32", reply("null", zero)},
        {"build string sign alone", doc(",\"game\":" + game(R"(" + ")", "0")),
         "error: build_number string is not a u32", reply("null", zero)},
        {"build string two signs", doc(",\"game\":" + game(R"("++5")", "0")),
         "error: build_number string is not a u32", reply("null", zero)},
        {"build 7.0", doc(",\"game\":" + game("7.0", "0")), "error: build_number is not a u32",
         reply("null", zero)},
        {"build 7e0", doc(",\"game\":" + game("7e0", "0")), "error: build_number is not a u32",
         reply("null", zero)},
        {"build -1", doc(",\"game\":" + game("-1", "0")), "error: build_number is not a u32",
         reply("null", zero)},
        {"build 2^32", doc(",\"game\":" + game("4294967296", "0")),
         "error: build_number is not a u32", reply("null", zero)},
        // The tolerant reader keeps the low 32 bits.
        {"build 2^32 + 57", doc(",\"game\":" + game("4294967353", "0")),
         "error: build_number is not a u32", reply("null", game("57", "0"))},
        {"build true", doc(",\"game\":" + game("true", "0")),
         "error: build_number must be a number", reply("null", zero)},
        {"build object", doc(",\"game\":" + game("{}", "0")),
         "error: build_number must be a number", reply("null", zero)},
        {"size 7.9", doc(",\"game\":" + game("1", "7.9")), reply("null", game("1", "7")),
         reply("null", game("1", "0"))},
        {"size 1e3", doc(",\"game\":" + game("1", "1e3")), reply("null", game("1", "1000")),
         reply("null", game("1", "0"))},
        {"size -0.0", doc(",\"game\":" + game("1", "-0.0")), reply("null", game("1", "0")),
         reply("null", game("1", "0"))},
        {"size -0", doc(",\"game\":" + game("1", "-0")), reply("null", game("1", "0")),
         reply("null", game("1", "0"))},
        {"size 1e30 saturates", doc(",\"game\":" + game("1", "1e30")),
         reply("null", game("1", "18446744073709551615")), reply("null", game("1", "0"))},
        {"size largest integer", doc(",\"game\":" + game("1", "18446744073709551615")),
         reply("null", game("1", "18446744073709551615")),
         reply("null", game("1", "18446744073709551615"))},
        {"size string", doc(",\"game\":" + game("1", R"(" 12 ")")), reply("null", game("1", "12")),
         reply("null", game("1", "0"))},
        {"size -1", doc(",\"game\":" + game("1", "-1")), "error: size_bytes is not a u64",
         reply("null", game("1", "0"))},
        {"size -0.5", doc(",\"game\":" + game("1", "-0.5")), "error: size_bytes is not a u64",
         reply("null", game("1", "0"))},
        {"size bad string", doc(",\"game\":" + game("1", R"("12 kB")")),
         "error: size_bytes string is not a u64", reply("null", game("1", "0"))},
        {"size string over the limit", doc(",\"game\":" + game("1", R"("18446744073709551616")")),
         "error: size_bytes string is not a u64", reply("null", game("1", "0"))},
        {"size array", doc(",\"game\":" + game("1", "[]")), "error: size_bytes must be a number",
         reply("null", game("1", "0"))},
    };
    for (const auto& c : cases) check(c);
}

TEST(ManifestReaders, SchemaMessageAndNewsFeed) {
    // Builds the input with the message as raw JSON; active below builds the matching expected
    // section.
    auto maintenance = [](const std::string& message) {
        return doc(R"(,"maintenance":{"active":true,"message":)" + message + "}");
    };
    auto active = [](const std::string& message) {
        return R"({"active":true,"message":)" + message + "}";
    };
    // The tolerant reader keeps the active flag but gives an empty message whatever the input
    // holds, so the message cases share this value.
    const std::string lenient_active = active(R"("")");
    // Unlike build_number, schema_version is not read from a string. The tolerant reader again
    // keeps the low 32 bits, so 2^32 + 1 becomes 1. From a message object the strict reader takes
    // the first usable text in the order ru, en, zh, not in the order of the input, and trims it;
    // a plain string keeps its spaces. Other kinds give an empty message without an error. For the
    // news address the strict reader trims and turns blank into null, while the tolerant one keeps
    // three spaces and drops only the empty string.
    Case cases[] = {
        {"schema 2^32 + 1", doc(R"(,"schema_version":4294967297)"),
         "error: invalid value: integer `4294967297`, expected u32", reply("1")},
        {"schema string", doc(R"(,"schema_version":"1")"),
         "error: invalid type: string \"1\", expected u32", reply()},
        {"schema negative", doc(R"(,"schema_version":-1)"),
         "error: invalid value: integer `-1`, expected u32", reply()},
        {"schema float", doc(R"(,"schema_version":1.0)"),
         "error: invalid type: floating point `1.0`, expected u32", reply()},
        {"schema null", doc(R"(,"schema_version":null)"), reply(), reply()},
        {"schema largest", doc(R"(,"schema_version":4294967295)"), reply("4294967295"),
         reply("4294967295")},
        {"message string keeps its spaces", maintenance(R"("  Back soon  ")"),
         reply("null", "null", active(R"("  Back soon  ")")),
         reply("null", "null", lenient_active)},
        {"message blank ru, padded en",
         maintenance(R"({"ru":"   ","en":"  Back soon  ","zh":"x"})"),
         reply("null", "null", active(R"("Back soon")")), reply("null", "null", lenient_active)},
        {"message ru not a string, zh", maintenance(R"({"ru":5,"zh":"\u4e2d\u6587"})"),
         reply("null", "null", active("\"\u4e2d\u6587\"")), reply("null", "null", lenient_active)},
        {"message ru first", maintenance(R"({"en":"english","ru":"\u0440\u0443"})"),
         reply("null", "null", active("\"\u0440\u0443\"")), reply("null", "null", lenient_active)},
        {"message object without the keys", maintenance(R"({"de":"x","EN":"y"})"),
         reply("null", "null", active(R"("")")), reply("null", "null", lenient_active)},
        {"message number", maintenance("5"), reply("null", "null", active(R"("")")),
         reply("null", "null", lenient_active)},
        {"message array", maintenance(R"(["x"])"), reply("null", "null", active(R"("")")),
         reply("null", "null", lenient_active)},
        {"news of spaces", doc(R"(,"news_feed_url":"   ")"), reply(),
         reply("null", "null", NO_MAINTENANCE, R"("   ")")},
        {"news of spaces, strict failing elsewhere",
         doc(R"(,"news_feed_url":"   ","maintenance":null)"),
         "error: invalid type: null, expected struct MaintenanceSection",
         reply("null", "null", NO_MAINTENANCE, R"("   ")")},
        {"news empty", doc(R"(,"news_feed_url":"")"), reply(), reply()},
        {"news number", doc(R"(,"news_feed_url":5)"), reply(), reply()},
        {"news padded", doc(R"(,"news_feed_url":"\t https://n.example/f\n")"),
         reply("null", "null", NO_MAINTENANCE, R"("https://n.example/f")"),
         reply("null", "null", NO_MAINTENANCE, R"("\t https://n.example/f\n")")},
    };
    for (const auto& c : cases) check(c);
}

TEST(ManifestReaders, RequiredMembersAndKinds) {
    // Also lacks build_number and size_bytes, but these have defaults, so the error names the
    // executable path alone.
    const std::string no_exe = R"({"version":"1.2.0","archive_url":"a","manifest_hashes_url":"h"})";
    // For the tolerant reader absent and wrong kind can differ. A numeric executable_rel_path
    // becomes "KESTRAN.exe", but an absent one drops the whole game section. In the launcher, a
    // numeric min_required_version becomes "0.1.0" and a numeric download_url becomes empty, but
    // an absent download_url fails the manifest, as does a version that is absent or not a string.
    // A lost game section leaves the rest readable; a lost launcher section does not. Text that is
    // not one complete JSON document fails in both readers.
    Case cases[] = {
        {"game without executable_rel_path",
         doc(R"(,"schema_version":2,"game":)" + no_exe + R"(,"maintenance":{"active":true})"),
         "error: missing field `executable_rel_path`",
         reply("2", "null", R"({"active":true,"message":""})")},
        {"executable_rel_path a number", doc(",\"game\":" + game("1", "2", "5")),
         "error: invalid type: integer `5`, expected a string",
         reply("null", game("1", "2", R"("KESTRAN.exe")"))},
        {"manifest_hashes_url a number",
         doc(R"(,"game":{"version":"1","archive_url":"a","manifest_hashes_url":false,"executable_rel_path":"e"})"),
         "error: invalid type: boolean `false`, expected a string",
         reply(
             "null",
             R"({"version":"1","build_number":0,"size_bytes":0,"archive_url":"a","manifest_hashes_url":"","executable_rel_path":"e"})")},
        {"game version missing",
         doc(R"(,"game":{"archive_url":"a","manifest_hashes_url":"h","executable_rel_path":"e"})"),
         "error: missing field `version`", reply()},
        {"archive_url a number",
         doc(R"(,"game":{"version":"1","archive_url":1,"manifest_hashes_url":"h","executable_rel_path":"e"})"),
         "error: invalid type: integer `1`, expected a string", reply()},
        {"game a string", doc(R"(,"game":"none")"),
         "error: invalid type: string \"none\", expected struct GameSection", reply()},
        {"launcher fields as numbers",
         R"({"launcher":{"version":"0.1.4","min_required_version":1,"download_url":2}})",
         "error: invalid type: integer `1`, expected a string",
         reply("null", "null", NO_MAINTENANCE, "null",
               R"({"version":"0.1.4","min_required_version":"0.1.0","download_url":""})")},
        {"launcher without download_url",
         R"({"launcher":{"version":"0.1.4","min_required_version":"1"}})",
         "error: missing field `download_url`", NONE},
        {"launcher without version",
         R"({"launcher":{"min_required_version":"0.1.0","download_url":"d"}})",
         "error: missing field `version`", NONE},
        {"launcher version a number",
         R"({"launcher":{"version":1,"min_required_version":"0.1.0","download_url":"d"}})",
         "error: invalid type: integer `1`, expected a string", NONE},
        {"launcher a string", R"({"launcher":"x"})",
         "error: invalid type: string \"x\", expected struct LauncherSection", NONE},
        {"no launcher", "{}", "error: missing field `launcher`", NONE},
        {"not an object", "[]",
         "error: invalid length 1, expected struct LauncherManifest with 5 elements", NONE},
        {"a string", R"("manifest")",
         "error: invalid type: string \"manifest\", expected struct LauncherManifest", NONE},
        {"empty text", "", "error: EOF while parsing a value", NONE},
        {"HTML", "<!DOCTYPE html><html></html>", "error: expected value", NONE},
        {"trailing characters", doc("") + " x", "error: trailing characters", NONE},
        {"second document", doc("") + doc(""), "error: trailing characters", NONE},
        {"surrounding white space", " \r\n\t" + doc("") + "\n\t \r", reply(), reply()},
    };
    for (const auto& c : cases) check(c);
}

TEST(ManifestReaders, DuplicatesArraysAndNesting) {
    // Gives depth opening brackets and as many closing ones, so nested(2) is [[]].
    auto nested = [](int depth) {
        return std::string(static_cast<std::size_t>(depth), '[') +
               std::string(static_cast<std::size_t>(depth), ']');
    };
    // A known name given twice is a strict error even when both values are null; the tolerant
    // reader takes the last one. The strict reader also accepts arrays, with elements in
    // declaration order, which the tolerant one does not count as sections. "Invalid length" gives
    // the index of the first required element that is missing, not the array's length: in
    // ["1.2.0"] the two numbers take defaults and archive_url, index 3, fails. An array with too
    // many elements ends in "trailing characters".
    Case cases[] = {
        {"duplicate top-level member", doc(R"(,"schema_version":1,"schema_version":2)"),
         "error: duplicate field `schema_version`", reply("2")},
        {"duplicate launcher member",
         R"({"launcher":{"version":"a","version":"b","min_required_version":"m","download_url":"d"}})",
         "error: duplicate field `version`",
         reply("null", "null", NO_MAINTENANCE, "null",
               R"({"version":"b","min_required_version":"m","download_url":"d"})")},
        {"duplicate unknown member is no error", doc(R"(,"x":1,"x":2)"), reply(), reply()},
        {"duplicate null member still counts", doc(R"(,"game":null,"game":null)"),
         "error: duplicate field `game`", reply()},
        {"launcher as array", R"({"launcher":["0.1.4","0.1.0","https://l.example/dl"]})", reply(),
         NONE},
        {"game as array",
         doc(R"(,"game":["1.2.0",57,1000,"https://g.example/a.zip","https://g.example/h.json","K.exe"])"),
         reply("null", game("57", "1000")), reply()},
        {"game array without the defaulted tail fails at archive_url", doc(R"(,"game":["1.2.0"])"),
         "error: invalid length 3, expected struct GameSection with 6 elements", reply()},
        {"maintenance as array", doc(R"(,"maintenance":[true,"m"])"),
         reply("null", "null", R"({"active":true,"message":"m"})"), reply()},
        {"maintenance as empty array", doc(R"(,"maintenance":[])"), reply(), reply()},
        {"whole manifest as array",
         R"([7,["0.1.4","0.1.0","https://l.example/dl"],null,[true],"  https://n.example/f "])",
         reply("7", "null", R"({"active":true,"message":""})", R"("https://n.example/f")"), NONE},
        {"array ends before launcher", "[null]",
         "error: invalid length 1, expected struct LauncherManifest with 5 elements", NONE},
        {"short launcher array", R"({"launcher":["0.1.4"]})",
         "error: invalid length 1, expected struct LauncherSection with 3 elements", NONE},
        {"overlong launcher array", R"({"launcher":["0.1.4","0.1.0","d","x"]})",
         "error: trailing characters", NONE},
        {"overlong manifest array", R"([null,["a","b","c"],null,[],null,1])",
         "error: trailing characters", NONE},
        // The top object is the first level.
        {"nesting 127", doc(",\"x\":" + nested(126)), reply(), reply()},
        {"nesting 128", doc(",\"x\":" + nested(127)), "error: recursion limit exceeded", NONE},
    };
    for (const auto& c : cases) check(c);
}

TEST(ManifestReaders, ErrorPositions) {
    // Lines count from 1, and the column is how much of the line has been read: 0 for empty text,
    // 2 for {}. In the duplicate case column 36 is the closing quote of the second "version", so
    // the error comes before its value. In the case with "x", the string ends at column 27 and the
    // space after it is read too, which gives 28; the comma is not counted.
    struct PositionCase {
        std::string text, error;
    } cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"{}", "missing field `launcher` at line 1 column 2"},
        {"{\n  \"schema_version\": \"1\"\n}",
         "invalid type: string \"1\", expected u32 at line 2 column 23"},
        {R"({"launcher":{"version":"a","version":"b"}})",
         "duplicate field `version` at line 1 column 36"},
        // A number reader's error is placed where its record stopped: after the closing brace.
        {R"({"game":{"build_number":7.0}})", "build_number is not a u32 at line 1 column 28"},
        {R"({"game":{"build_number":"x" , "version":"1"}})",
         "build_number string is not a u32 at line 1 column 28"},
        {"{\"launcher\":" + LAUNCHER + "}\n}", "trailing characters at line 2 column 1"},
    };
    // The whole text is compared here, where check() stops at the words before the position.
    for (const auto& c : cases) {
        auto manifest = deserialize_launcher_manifest(c.text);
        ASSERT_FALSE(manifest) << c.text;
        EXPECT_EQ(manifest.error().text(), c.error) << c.text;
    }
}

TEST(ManifestWriter, EscapesOnlyWhatJsonRequires) {
    LauncherManifest manifest;
    manifest.launcher = {"1", "\"q\" \\ /", "\x01\x1f\x7f"};
    // The five control characters with a short JSON escape use it; letters outside ASCII stay as
    // UTF-8, including the four-byte one.
    manifest.maintenance = {true, "\b\f\n\r\t \u00e9\u4e2d\U0001F600"};
    manifest.news_feed_url = "https://n.example/?a=1&b=<2>";
    EXPECT_EQ(
        launcher_manifest_to_json(manifest),
        R"({"schema_version":null,"launcher":{"version":"1","min_required_version":"\"q\" \\ /",)"
        R"("download_url":"\u0001\u001f)"
        "\x7f"
        R"("},"game":null,"maintenance":{"active":true,"message":"\b\f\n\r\t )"
        "\u00e9\u4e2d\U0001F600"
        R"("},"news_feed_url":"https://n.example/?a=1&b=<2>"})");

    // What the writer gives, the strict reader takes back unchanged.
    manifest.schema_version = 4294967295u;
    // The largest u32 and u64. A size that passed through a double on the way would not come back
    // exactly.
    manifest.game = GameSection{"v", 4294967295u, 18446744073709551615ull, "a", "h", "e"};
    // The strict reader trims this member and turns blank into null, so the round trip holds only
    // for an address without outer spaces. The message needs no such care, as a plain string is
    // read back untrimmed.
    manifest.news_feed_url = "n";
    auto again = deserialize_launcher_manifest(launcher_manifest_to_json(manifest));
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ(*again, manifest);
}
