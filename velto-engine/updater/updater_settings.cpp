/*
 * Hands the build's three macros to callers as fresh strings; compilation stops if any is
 * undefined.
 */
#include "velto-engine/updater/updater_settings.hpp"

#if !defined(DRAVEL_UPDATE_CHECK_URL) || !defined(DRAVEL_SITE_HOST) || \
    !defined(DRAVEL_TRUSTED_SIGNER)
#error \
    "DRAVEL_UPDATE_CHECK_URL, DRAVEL_SITE_HOST and DRAVEL_TRUSTED_SIGNER must be defined by the build"
#endif

namespace velto_engine::updater {

std::string build_check_url() {
    return DRAVEL_UPDATE_CHECK_URL;
}

std::string build_site_host() {
    return DRAVEL_SITE_HOST;
}

std::vector<std::string> build_trusted_signers() {
    // A macro that expands to one string literal gives a one-element list.
    return {DRAVEL_TRUSTED_SIGNER};
}

}  // namespace velto_engine::updater
