#include "velto-engine/app/app_web_links.hpp"

#include "velto-engine/shell_info/shell_info.hpp"

namespace velto_engine::app {

const velto_lib::url::WebLinks& app_web_links() {
    // A failed first build (the global unset) leaves nothing behind; a later call tries again.
    static const velto_lib::url::WebLinks links = velto_lib::url::web_links(
        shell_info::locale_text(shell_info::DRAVEL_APP_INFO.get().locale));
    return links;
}

}  // namespace velto_engine::app
