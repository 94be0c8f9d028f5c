/*
 * Reads the messages a page posts, writes the answers to them, and holds the small text rules
 * around that: plug-in names, external addresses, the channel key, and the lookup of embedded
 * pages. A message passes through parse_page_message, which drops it silently until its key, page
 * and id are known to be good and after that reports each fault as an Unreadable message that can
 * be answered. page_reply_text sends the same page and id back, which is how the script in the
 * page finds the waiting call.
 */
#include "shell/channel.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <random>

namespace kestran::shell {

std::string command_not_found_text(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

std::string command_not_allowed_text(std::string_view name) {
    return "Command " + std::string(name) + " not allowed by ACL";
}

std::string not_supported_text(std::string_view name) {
    return "Command " + std::string(name) + " is not supported on this platform";
}

namespace {

// Gives nothing when fewer than four characters are left or one is not a hex digit. Each digit
// shifts the earlier ones up by four bits, so "00e9" ends as 0xE9.
std::optional<unsigned> hex4(std::string_view text, std::size_t at) {
    if (at + 4 > text.size()) return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const char c = text[i];
        value <<= 4;
        if (c >= '0' && c <= '9')
            value |= unsigned(c - '0');
        else if (c >= 'a' && c <= 'f')
            value |= unsigned(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            value |= unsigned(c - 'A' + 10);
        else
            return std::nullopt;
    }
    return value;
}

// JSON.stringify writes a lone UTF-16 surrogate as a \u escape, which no UTF-8 JSON reader
// takes. With each one made U+FFFD the rest, and so the call's id, can still be read. Nothing
// when the text holds none.
std::optional<std::string> without_lone_surrogates(std::string_view text) {
    std::string out;
    bool changed = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash that ends the text has no second character to look at and is copied like
        // plain text.
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        auto code = text[i + 1] == 'u' ? hex4(text, i + 2) : std::nullopt;
        if (!code) {  // another escape, kept whole so that its second character is not read alone
            out += text.substr(i, 2);
            ++i;
            continue;
        }
        std::size_t length = 6;
        if (*code >= 0xD800 && *code <= 0xDBFF && i + 8 <= text.size() &&
            text.substr(i + 6, 2) == "\\u") {
            auto low = hex4(text, i + 8);
            if (low && *low >= 0xDC00 && *low <= 0xDFFF) length = 12;
        }
        if (length == 6 && *code >= 0xD800 && *code <= 0xDFFF) {
            out += "\\ufffd";
            changed = true;
        } else {
            out += text.substr(i, length);
        }
        // The loop's own step adds the last one.
        i += length - 1;
    }
    if (!changed) return std::nullopt;
    return out;
}

}  // namespace

// Nothing means the message is dropped without an answer; a result of kind Unreadable carries the
// page and id, so the caller can reject the call with its text.
std::optional<PageMessage> parse_page_message(std::string_view text, std::string_view key) {
    // The last argument turns exceptions off, so text that is not JSON gives a discarded value. If
    // the repaired text fails as well, the is_object test below ends the call.
    Json message = Json::parse(text.begin(), text.end(), nullptr, false);
    std::optional<std::string> unreadable;
    if (message.is_discarded()) {
        auto repaired = without_lone_surrogates(text);
        if (!repaired) return std::nullopt;
        message = Json::parse(*repaired, nullptr, false);
        unreadable = "invalid call: the message holds a lone UTF-16 surrogate";
    }
    if (!message.is_object()) return std::nullopt;
    auto key_it = message.find("key");
    if (key_it == message.end() || !key_it->is_string() || key_it->get<std::string>() != key)
        return std::nullopt;

    PageMessage out;
    auto page = message.find("page");
    auto id = message.find("id");
    // The page counts its ids up from 1, so a negative number, a fraction or a text is no id it
    // could match an answer to.
    if (page == message.end() || !page->is_string() || id == message.end() ||
        !id->is_number_unsigned())
        return std::nullopt;
    out.page = page->get<std::string>();
    out.id = *id;
    // From here on the call can be answered, so every fault is an error answer.
    auto refuse = [&](std::string why) {
        out.kind = PageMessageKind::Unreadable;
        out.text = std::move(why);
        return out;
    };
    // The repair changed what the page sent, so the command is refused, not run with altered
    // arguments; the repaired text serves only to find the key, page and id.
    if (unreadable) return refuse(*unreadable);
    auto kind_it = message.find("kind");
    const std::string kind =
        kind_it != message.end() && kind_it->is_string() ? kind_it->get<std::string>() : "";
    if (kind == "invoke") {
        auto name = message.find("name");
        if (name == message.end() || !name->is_string())
            return refuse("invalid call: the command name is not a text");
        out.kind = PageMessageKind::Invoke;
        out.name = name->get<std::string>();
        // When a message has both members, bytes wins and args is ignored. With neither, the
        // payload keeps its default.
        if (auto bytes = message.find("bytes"); bytes != message.end()) {
            std::vector<std::uint8_t> raw;
            raw.reserve(bytes->is_array() ? bytes->size() : 0);
            for (const auto& b : bytes->is_array() ? *bytes : Json::array()) {
                if (!b.is_number_unsigned() || b.get<unsigned>() > 255) break;
                raw.push_back(static_cast<std::uint8_t>(b.get<unsigned>()));
            }
            // The loop stops at the first bad element, which leaves raw shorter than the list:
            // [1,300,2] gives one byte against three. The array test is needed as well, because a
            // JSON null has size 0 and would match the empty raw.
            if (!bytes->is_array() || raw.size() != bytes->size())
                return refuse("invalid call: the bytes are not a list of numbers 0 to 255");
            out.payload = std::move(raw);
        } else if (auto args = message.find("args"); args != message.end()) {
            out.payload = *args;
        }
        return out;
    }
    if (kind == "alert" || kind == "confirm") {
        auto text_it = message.find("message");
        if (text_it == message.end() || !text_it->is_string())
            return refuse("invalid call: the " + kind + " has no message text");
        out.kind = kind == "alert" ? PageMessageKind::Alert : PageMessageKind::Confirm;
        out.text = text_it->get<std::string>();
        return out;
    }
    return refuse("invalid call: unknown kind");
}

// The page tells success from failure by whether the error member is present, so exactly one of
// value and error is written.
std::string page_reply_text(std::string_view page, const Json& id, const Reply& reply) {
    Json out = Json::object();
    out["page"] = std::string(page);
    out["id"] = id;
    if (reply) {
        out["value"] = reply.value();
    } else {
        out["error"] = reply.error();
    }
    return json_to_string(out);
}

// "plugin:event|listen" gives event and listen. Without a bar the second part is empty, and only
// the first bar splits, so "plugin:a|b|c" gives a and b|c.
std::optional<PluginKey> split_plugin_key(std::string_view name) {
    constexpr std::string_view prefix = "plugin:";
    if (!name.starts_with(prefix)) return std::nullopt;
    std::string_view rest = name.substr(prefix.size());
    auto bar = rest.find('|');
    if (bar == std::string_view::npos) return PluginKey{rest, {}};
    return PluginKey{rest.substr(0, bar), rest.substr(bar + 1)};
}

bool is_external_url(std::string_view url) {
    static constexpr std::array<std::string_view, 4> prefixes = {"http://", "https://",
                                                                 "mailto:", "tel:"};
    for (auto prefix : prefixes) {
        // std::equal reads as many characters from the address as the prefix has, so a shorter
        // address must be skipped first.
        if (url.size() < prefix.size()) continue;
        bool same = std::equal(prefix.begin(), prefix.end(), url.begin(), [](char a, char b) {
            return a == std::tolower(static_cast<unsigned char>(b));
        });
        // An address with nothing after the scheme opens nothing useful.
        if (same && url.size() > prefix.size()) return true;
    }
    return false;
}

std::string make_channel_key() {
    std::random_device device;
    static constexpr char digits[] = "0123456789abcdef";
    std::string key;
    // 32 digits of 4 bits each make 128 bits. As 16 divides the generator's range evenly, each
    // digit is equally likely.
    for (int i = 0; i < 32; ++i) key.push_back(digits[device() % 16]);
    return key;
}

std::string mime_type_for_path(std::string_view path) {
    struct Entry {
        std::string_view extension;
        std::string_view type;
    };
    static constexpr Entry table[] = {
        {".html", "text/html"},       {".htm", "text/html"},
        {".js", "text/javascript"},   {".mjs", "text/javascript"},
        {".css", "text/css"},         {".json", "application/json"},
        {".png", "image/png"},        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},      {".gif", "image/gif"},
        {".svg", "image/svg+xml"},    {".ico", "image/vnd.microsoft.icon"},
        {".webp", "image/webp"},      {".woff", "font/woff"},
        {".woff2", "font/woff2"},     {".ttf", "font/ttf"},
        {".txt", "text/plain"},       {".wasm", "application/wasm"},
        {".map", "application/json"},
    };
    auto dot = path.rfind('.');
    auto slash = path.rfind('/');
    // A dot before the last slash belongs to a folder, so "/a.b/c" has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return "application/octet-stream";
    // Starts at the last dot and keeps it, as the table does: "/app.min.JS" is looked up as ".js".
    std::string extension(path.substr(dot));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& entry : table) {
        if (entry.extension == extension) return std::string(entry.type);
    }
    return "application/octet-stream";
}

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A bad escape or an encoded NUL makes the whole path invalid.
std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must still be there; a text ending in "%4" is refused.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hex_digit(text[i + 1]);
        const int low = hex_digit(text[i + 2]);
        if (high < 0 || low < 0 || (high == 0 && low == 0)) return std::nullopt;
        // "%2e" gives 2 * 16 + 14 = 46, a dot. The result is not decoded again, so "%2541" stays
        // "%41".
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

}  // namespace

std::optional<Asset> serve_asset(const AssetSource& assets, std::string_view origin,
                                 std::string_view url) {
    // The slash ends the host name, so an address whose host merely begins like the origin does
    // not match.
    const std::string prefix = std::string(origin) + "/";
    if (!assets || !url.starts_with(prefix)) return std::nullopt;
    // One less than the prefix keeps the leading slash in the path.
    std::string_view path = url.substr(prefix.size() - 1);
    // The request's path stops at its query or fragment.
    path = path.substr(0, path.find_first_of("?#"));
    // Decoding follows the cut, so an encoded %3F stays part of the name: "/a%3Fb.js?v=1" asks for
    // "/a?b.js".
    auto decoded = percent_decode(path);
    if (!decoded) return std::nullopt;
    return assets(*decoded);
}

}  // namespace kestran::shell
