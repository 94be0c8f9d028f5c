// The portable half of the page channel: messages, names, addresses and the autostart entry.

#include <gtest/gtest.h>

#include "shell/autostart_entry.h"
#include "shell/channel.h"

namespace kestran::shell {
namespace {

// Three outcomes are told apart here: an empty result for a message to drop, a parsed invoke or
// confirm, and the kind Unreadable with a reason in text. A message must carry the right key, a
// page token and a call id before it gets an answer of either sort.
TEST(PageMessage, AcceptsOnlyOurKeyAndShapes) {
    auto invoke = parse_page_message(
        R"({"kind":"invoke","name":"launch_game","args":{"a":1},"key":"k1","page":"p","id":1})",
        "k1");
    ASSERT_TRUE(invoke);
    EXPECT_EQ(invoke->kind, PageMessageKind::Invoke);
    EXPECT_EQ(invoke->name, "launch_game");
    EXPECT_EQ(invoke->page, "p");
    EXPECT_EQ(invoke->id, 1);
    // The payload is a variant: args arrive as Json, and a bytes list as a byte vector. std::get
    // throws when the other alternative is held, so a mix-up fails the test too.
    EXPECT_EQ(std::get<Json>(invoke->payload), (Json{{"a", 1}}));

    // 0 and 255 are the two ends of the accepted range; 256 and -1 are refused further down.
    auto bytes = parse_page_message(
        R"({"kind":"invoke","name":"x","bytes":[0,255],"key":"k1","page":"p","id":1})", "k1");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(bytes->payload),
              (std::vector<std::uint8_t>{0, 255}));

    auto confirm = parse_page_message(
        R"({"kind":"confirm","message":"Да?","key":"k1","page":"p","id":1})", "k1");
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->kind, PageMessageKind::Confirm);
    EXPECT_EQ(confirm->text, "Да?");

    // A pair written as escapes is one character, not a fault.
    auto pair = parse_page_message(
        R"({"kind":"invoke","name":"x","args":{"t":"\ud83d\ude00"},"key":"k1","page":"p","id":1})",
        "k1");
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->kind, PageMessageKind::Invoke);
    // The two halves join as 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, the single character
    // expected here.
    EXPECT_EQ(std::get<Json>(pair->payload), (Json{{"t", "\U0001F600"}}));

    // Not ours, or no call to answer: dropped.
    for (const char* text :
         {R"({"kind":"invoke","name":"x","key":"k2","page":"p","id":1})",  // another key
          R"({"kind":"invoke","name":"x","page":"p","id":1})",             // no key
          R"({"kind":"invoke","name":"x","key":"K1"})",                    // key in another case
          R"({"kind":"invoke","name":"x","key":"k1","page":"p"})",         // no call id
          R"({"kind":"invoke","name":"x","key":"k1","id":1})",             // no page token
          R"({"kind":"invoke","name":"\ud800","key":"k2","page":"p","id":1})",
          R"({"kind":"invoke","name":"\ud800","key":"k1","page":"p"})",
          R"({"kind":"invoke","name":"\\ud800","key":"k1","page":"p","id":1)",  // cut short
          R"(["invoke"])", "not json", ""}) {
        // Two of these texts also hold a lone surrogate but have another key or no call id. They
        // must still be dropped, so the missing right to an answer wins over the unreadable
        // content.
        EXPECT_FALSE(parse_page_message(text, "k1")) << text;
    }

    // Ours with a call id but unreadable otherwise: answered with the reason.
    struct Case {
        const char* text;
        const char* error;
    };
    const char* surrogate = "invalid call: the message holds a lone UTF-16 surrogate";
    const Case refused[] = {
        {R"({"kind":"invoke","name":"\ud800x","args":{},"key":"k1","page":"p","id":1})", surrogate},
        {R"({"kind":"invoke","name":"x","args":{"unused":"\udc00"},"key":"k1","page":"p","id":1})",
         surrogate},
        {R"({"kind":"invoke","name":"x","args":{"\uD83D":1},"key":"k1","page":"p","id":1})",
         surrogate},
        {R"({"kind":"confirm","message":"a\ud800\ud800","key":"k1","page":"p","id":1})", surrogate},
        {R"({"kind":"invoke","name":5,"key":"k1","page":"p","id":1})",
         "invalid call: the command name is not a text"},
        {R"({"kind":"invoke","name":"x","bytes":[256],"key":"k1","page":"p","id":1})",
         "invalid call: the bytes are not a list of numbers 0 to 255"},
        {R"({"kind":"invoke","name":"x","bytes":[-1],"key":"k1","page":"p","id":1})",
         "invalid call: the bytes are not a list of numbers 0 to 255"},
        {R"({"kind":"invoke","name":"x","bytes":"ab","key":"k1","page":"p","id":1})",
         "invalid call: the bytes are not a list of numbers 0 to 255"},
        {R"({"kind":"eval","name":"x","key":"k1","page":"p","id":1})",
         "invalid call: unknown kind"},
        {R"({"kind":"alert","key":"k1","page":"p","id":1})",
         "invalid call: the alert has no message text"},
    };
    for (const auto& c : refused) {
        auto message = parse_page_message(c.text, "k1");
        ASSERT_TRUE(message) << c.text;
        EXPECT_EQ(message->kind, PageMessageKind::Unreadable) << c.text;
        EXPECT_EQ(message->text, c.error) << c.text;
        // The page token and id must survive the refusal, because the error reply is addressed
        // with them.
        EXPECT_EQ(message->page, "p");
        EXPECT_EQ(message->id, 1);
    }
}

TEST(PageMessage, ReplyTextCarriesValueOrError) {
    // A null result is still written as a value member, which lets the page tell it from an error.
    EXPECT_EQ(page_reply_text("p", 1, Reply(Json(nullptr))), R"({"page":"p","id":1,"value":null})");
    // The exact text is compared, with b before a: members keep the order in which they were
    // inserted and are not sorted.
    EXPECT_EQ(page_reply_text("p", 2, Reply(Json{{"b", 1}, {"a", 2}})),
              R"({"page":"p","id":2,"value":{"b":1,"a":2}})");
    EXPECT_EQ(page_reply_text("p", 3, Reply(fail("Command x not found"))),
              R"({"page":"p","id":3,"error":"Command x not found"})");
}

TEST(PluginKey, SplitsGroupAndOperation) {
    auto key = split_plugin_key("plugin:window|start_dragging");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->group, "window");
    EXPECT_EQ(key->op, "start_dragging");
    // A key without the bar still counts as a plug-in key, with an empty operation. The prefix
    // itself is matched by case, so Plugin: gives no key at all.
    auto bare = split_plugin_key("plugin:window");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->op, "");
    EXPECT_FALSE(split_plugin_key("launch_game"));
    EXPECT_FALSE(split_plugin_key("Plugin:window|close"));
}

TEST(ExternalUrl, OnlyFourSchemes) {
    struct Case {
        const char* url;
        bool external;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"https://example.invalid/", true},
             {"HTTP://example.invalid/", true},
             {"mailto:a@example.invalid", true},
             {"tel:+100", true},
             {"http://", false},
             {"file:///etc/passwd", false},
             {"javascript:alert(1)", false},
             {"kestran://localhost/index.html", false},
             {" https://example.invalid/", false},
             {"/usr/bin/xterm", false},
             {"", false},
         }) {
        EXPECT_EQ(is_external_url(c.url), c.external) << c.url;
    }
}

TEST(Texts, FixedAnswersOfTheShell) {
    // The window tests compare whole error replies with these same words, so a change of wording
    // has to be made there as well.
    EXPECT_EQ(command_not_found_text("foo"), "Command foo not found");
    EXPECT_EQ(command_not_allowed_text("plugin:window|hide"),
              "Command plugin:window|hide not allowed by ACL");
}

TEST(Mime, ByExtension) {
    EXPECT_EQ(mime_type_for_path("/index.html"), "text/html");
    EXPECT_EQ(mime_type_for_path("/assets/index-CYgs_hcx.css"), "text/css");
    EXPECT_EQ(mime_type_for_path("/assets/core-B9ij_roJ.js"), "text/javascript");
    // The extension is matched without regard to case.
    EXPECT_EQ(mime_type_for_path("/brand-mark.PNG"), "image/png");
    // The dot belongs to the folder name, so the file has no extension and gets the generic type.
    EXPECT_EQ(mime_type_for_path("/assets.d/noextension"), "application/octet-stream");
}

TEST(Bootstrap, NamesTheInternalsAndEmbedsItsSettings) {
    const std::string script = bootstrap_script("abc", {"kestran://localhost"}, "main");
    EXPECT_NE(script.find("__KESTRAN_INTERNALS__"), std::string::npos);
    // The key goes into the script as a string literal and the origins as an array literal.
    EXPECT_NE(script.find(R"(const KEY = "abc";)"), std::string::npos);
    EXPECT_NE(script.find(R"(const ORIGINS = ["kestran://localhost"];)"), std::string::npos);
    EXPECT_EQ(script.find('@'), std::string::npos) << "every placeholder is filled";
    EXPECT_NE(make_channel_key(), make_channel_key());
    // TheChannelKeyStaysOutOfReachOfPageScriptAndFrames searches for runs of 32 characters, so a
    // new key length must be carried over to its patterns.
    EXPECT_EQ(make_channel_key().size(), 32u);
}

TEST(AutostartEntry, ExecQuotesTheProgramAndKeepsMinimized) {
    const std::string entry = autostart_desktop_entry(
        "KESTRAN Launcher", "/opt/kestran/kestran-launcher", {"--minimized"});
    // The newlines on both sides pin the whole line. The program is quoted even when its path is
    // plain, while an argument without special characters stays bare.
    EXPECT_NE(entry.find("\nExec=\"/opt/kestran/kestran-launcher\" --minimized\n"),
              std::string::npos)
        << entry;
    EXPECT_TRUE(entry.starts_with("[Desktop Entry]\nType=Application\n"));
    EXPECT_NE(entry.find("\nName=KESTRAN Launcher\n"), std::string::npos);

    // Quoting rules of the Exec key, then the string escapes of the file on top.
    const std::string odd = autostart_desktop_entry("x", "/home/a b/$HOME/\"q\"/100%/c\\d", {});
    EXPECT_NE(odd.find("\nExec=\"/home/a b/\\\\$HOME/\\\\\"q\\\\\"/100%%/c\\\\\\\\d\"\n"),
              std::string::npos)
        << odd;
    EXPECT_EQ(desktop_exec_argument("--minimized"), "--minimized");
    // A single % would start a field code in the Exec key, so a literal one is written twice.
    EXPECT_EQ(desktop_exec_argument("50%"), "50%%");
    EXPECT_EQ(desktop_exec_argument("a b"), "\"a b\"");
    // Without the quotes an empty argument would vanish from the command line.
    EXPECT_EQ(desktop_exec_argument(""), "\"\"");
}

}  // namespace
}  // namespace kestran::shell
