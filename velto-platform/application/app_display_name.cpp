/*
 * Forwards to the shared lookup with a fixed log target, so results and errors are exactly those
 * of app_description_name_logged.
 */
#include "velto-platform/application/app_display_name.hpp"

#include "velto-platform/application/app_description.hpp"

namespace velto_platform::application::app_display_name {

std::expected<std::string, velto_lib::Error> app_description_name(
    std::string_view path, const velto_os::Desktop& desktop) {
    return app_description_name_logged(path, "velto_platform::application::windows", desktop);
}

}  // namespace velto_platform::application::app_display_name
