/*
 * Fetches a public page, taking the optional url argument, and replies with its HTML as one JSON
 * string.
 */
#include "lib/commands.h"
#include "news/news_page.h"

namespace kestran {

Reply cmd_fetch_public_page_html(Invoke& invoke) {
    KESTRAN_TRY_ASSIGN(
        auto url, command_arg_optional_string(invoke.payload, "fetch_public_page_html", "url"));
    KESTRAN_TRY_ASSIGN(auto html, fetch_public_page_html(url));
    return Json(std::move(html));
}

}  // namespace kestran
