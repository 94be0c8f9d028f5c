#include "lib/commands.h"
#include "news/news_page.h"

namespace kestran {

Reply cmd_fetch_public_page_html(Invoke& invoke) {
    auto url =
        KESTRAN_TRY(command_arg_optional_string(invoke.payload, "fetch_public_page_html", "url"));
    return Json(KESTRAN_TRY(fetch_public_page_html(url)));
}

}  // namespace kestran
