#pragma once
// The portable half of the page channel: the messages the bootstrap script sends, the names of
// the shell's own calls, and the fixed texts of the answers the shell gives itself.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/invoke.h"
#include "shell/shell.h"

namespace kestran::shell {

std::string command_not_found_text(std::string_view name);
std::string command_not_allowed_text(std::string_view name);
std::string not_supported_text(std::string_view name);

// Unreadable: a message with our key and a call id whose rest cannot be read; `text` says why,
// and the call is answered with that error.
enum class PageMessageKind { Invoke, Alert, Confirm, Unreadable };

struct PageMessage {
    PageMessageKind kind = PageMessageKind::Invoke;
    std::string name;  // Invoke: the command name
    Payload payload = Json::object();
    std::string text;  // Alert and Confirm: the message; Unreadable: the error
    std::string page;  // the sending document's token
    Json id;           // the call's number within that document
};

// Nothing for text that is not one of our messages, carries another key or has no call id.
std::optional<PageMessage> parse_page_message(std::string_view text, std::string_view key);

// The answer item of a call, delivered with the events: {"page", "id", "value" | "error"}.
std::string page_reply_text(std::string_view page, const Json& id, const Reply& reply);

struct PluginKey {
    std::string_view group;
    std::string_view op;
};
// "plugin:GROUP|OP"; nothing for names without the prefix.
std::optional<PluginKey> split_plugin_key(std::string_view name);

// Addresses the shell hands to the default handler: http, https, mailto and tel.
bool is_external_url(std::string_view url);

// The script injected before the page's own, in the top frame of pages of `origins` only.
// `post_function` is the backend's expression for the function that sends a message text (or
// null where there is none); without one the page gets no channel.
std::string bootstrap_script(std::string_view key, const std::vector<std::string>& origins,
                             std::string_view window_label, std::string_view post_function = {});

// A fresh random channel key.
std::string make_channel_key();

std::string mime_type_for_path(std::string_view path);

// The answer to one request for an embedded page: only addresses under `origin`, their path
// percent-decoded; nothing (404) for anything else or a path that does not decode.
std::optional<Asset> serve_asset(const AssetSource& assets, std::string_view origin,
                                 std::string_view url);

}  // namespace kestran::shell
