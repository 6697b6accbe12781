#include "velto-engine/app/app_web_links.hpp"

#include "velto-engine/with_dravel/with_dravel.hpp"

namespace velto_engine::app {

const velto_lib::url::WebLinks& app_web_links() {
    // A failed first build (the global unset) leaves nothing behind; a later call tries again.
    static const velto_lib::url::WebLinks links = velto_lib::url::web_links(
        with_dravel::locale_text(with_dravel::DRAVEL_APP_INFO.get().locale));
    return links;
}

}  // namespace velto_engine::app
