// updater_settings.hpp -- the updater's build settings: the check address, the site's host named
// in the verification failure text, and the pinned signer names. Any thread.
#pragma once

#include <string>
#include <vector>

namespace velto_engine::updater {

[[nodiscard]] std::string build_check_url();
[[nodiscard]] std::string build_site_host();
[[nodiscard]] std::vector<std::string> build_trusted_signers();

}  // namespace velto_engine::updater
