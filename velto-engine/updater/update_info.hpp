// update_info.hpp -- an offered release as the product's site names it, its JSON form, and the
// objects the update window is shown (the check-state forms). Pure; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "velto-lib/error/error.hpp"
#include "velto-lib/json/json.hpp"
#include "velto-lib/updater/dv_version.hpp"

namespace velto_engine::updater {

using velto_lib::json::Json;
using velto_lib::updater::DVVersion;

struct UpdateInfo {
    DVVersion version;
    std::string download_url;  // never empty in an offer
    std::optional<std::string> package_md5;
    std::optional<std::string> release_notes_url;
    std::optional<std::string> sha256_hash;
    std::optional<std::string> eddsa_signature;
    friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};

// Keys in declaration order; an absent optional is null.
[[nodiscard]] Json update_info_to_json(const UpdateInfo& info);

// An object with the six keys in any order (others ignored) or an array of the six values;
// version and download_url required, the others may be missing or null. A version that does not
// read fails with "invalid version string"; other failures carry the reader's text.
[[nodiscard]] std::expected<UpdateInfo, velto_lib::Error> read_update_info(const Json& value);

enum class UpdateCheckMode : std::uint8_t { Auto, All, AvailableOnly };
[[nodiscard]] std::string_view mode_name(UpdateCheckMode mode);

struct UpdateCheckParams {
    bool is_beta = false;
};

// The window of the channel the user follows.
[[nodiscard]] std::string_view update_window(bool is_beta);

// "update check failed with status: 503 Service Unavailable"-style status texts: the code, a
// blank and its standard reason phrase, or "<unknown status code>".
[[nodiscard]] std::string status_text(std::uint32_t status);

}  // namespace velto_engine::updater
