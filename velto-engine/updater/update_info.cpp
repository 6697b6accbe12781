/*
 * Converts an offered release to and from JSON and supplies the fixed texts the updater needs:
 * mode names, window names and HTTP status phrases. Reading is driven by the `FIELDS` table, whose
 * rows pair a key with its rule for absence and the function that fills the member; writing lists
 * the same keys by hand, so a new member must be added in both places.
 */
#include "velto-engine/updater/update_info.hpp"

#include "velto-lib/json/json_reader.hpp"

namespace velto_engine::updater {
namespace {

namespace json = velto_lib::json;
using json::Absent;
using json::Field;
using json::Status;

// Two kinds of failure: a value that is not text returns the reader's own error, while text that
// `parse_version` rejects returns the fixed message. `info.version` is written only on success.
Status read_version_text(const Json& value, UpdateInfo& info) {
    std::string text;
    if (auto read = json::read_into(value, text); !read) return read;
    auto version = velto_lib::updater::parse_version(text);
    if (!version) return std::unexpected(velto_lib::Error("invalid version string"));
    info.version = *version;
    return {};
}

// The member is a template argument, so each optional text gets its own plain function that the
// table can name without a capture.
template <std::optional<std::string> UpdateInfo::*member>
Status read_optional_text(const Json& value, UpdateInfo& info) {
    return json::read_into(value, info.*member);
}

// The row order is also the order of the values in the array form, so moving a row changes what an
// array means. The keys must match those written by `update_info_to_json`.
constexpr Field<UpdateInfo> FIELDS[] = {
    {"version", Absent::required, read_version_text},
    {"download_url", Absent::required,
     [](const Json& v, UpdateInfo& i) { return json::read_into(v, i.download_url); }},
    {"package_md5", Absent::none_in_object, read_optional_text<&UpdateInfo::package_md5>},
    {"release_notes_url", Absent::none_in_object,
     read_optional_text<&UpdateInfo::release_notes_url>},
    {"sha256_hash", Absent::none_in_object, read_optional_text<&UpdateInfo::sha256_hash>},
    {"eddsa_signature", Absent::none_in_object, read_optional_text<&UpdateInfo::eddsa_signature>},
};

// Keeps the key with a null value, so a reader finds all keys whether or not the release has the
// text.
Json optional_json(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
}

}  // namespace

// The version goes out as text, the form `read_version_text` takes back, so an object sent to a
// window can return through `read_update_info`.
Json update_info_to_json(const UpdateInfo& info) {
    Json out = Json::object();
    out["version"] = velto_lib::updater::format_version(info.version);
    out["download_url"] = info.download_url;
    out["package_md5"] = optional_json(info.package_md5);
    out["release_notes_url"] = optional_json(info.release_notes_url);
    out["sha256_hash"] = optional_json(info.sha256_hash);
    out["eddsa_signature"] = optional_json(info.eddsa_signature);
    return out;
}

std::expected<UpdateInfo, velto_lib::Error> read_update_info(const Json& value) {
    return json::read_record<UpdateInfo>(value, {"struct UpdateInfo", FIELDS});
}

std::string_view mode_name(UpdateCheckMode mode) {
    switch (mode) {
        case UpdateCheckMode::Auto:
            return "Auto";
        case UpdateCheckMode::All:
            return "All";
        case UpdateCheckMode::AvailableOnly:
            return "AvailableOnly";
    }
    // Only a value outside the enumerators gets here; it is named like the automatic mode.
    return "Auto";
}

std::string_view update_window(bool is_beta) {
    return is_beta ? "VersionUpdatesBeta" : "VersionUpdates";
}

// 503 gives "503 Service Unavailable"; a code not listed, such as 418, keeps its number and gives
// "418 <unknown status code>".
std::string status_text(std::uint32_t status) {
    // Views string literals, which live as long as the program, so it stays valid until the text
    // is joined below.
    std::string_view phrase;
    switch (status) {
        case 100:
            phrase = "Continue";
            break;
        case 200:
            phrase = "OK";
            break;
        case 201:
            phrase = "Created";
            break;
        case 202:
            phrase = "Accepted";
            break;
        case 204:
            phrase = "No Content";
            break;
        case 206:
            phrase = "Partial Content";
            break;
        case 301:
            phrase = "Moved Permanently";
            break;
        case 302:
            phrase = "Found";
            break;
        case 303:
            phrase = "See Other";
            break;
        case 304:
            phrase = "Not Modified";
            break;
        case 307:
            phrase = "Temporary Redirect";
            break;
        case 308:
            phrase = "Permanent Redirect";
            break;
        case 400:
            phrase = "Bad Request";
            break;
        case 401:
            phrase = "Unauthorized";
            break;
        case 403:
            phrase = "Forbidden";
            break;
        case 404:
            phrase = "Not Found";
            break;
        case 405:
            phrase = "Method Not Allowed";
            break;
        case 408:
            phrase = "Request Timeout";
            break;
        case 409:
            phrase = "Conflict";
            break;
        case 410:
            phrase = "Gone";
            break;
        case 413:
            phrase = "Payload Too Large";
            break;
        case 415:
            phrase = "Unsupported Media Type";
            break;
        case 429:
            phrase = "Too Many Requests";
            break;
        case 500:
            phrase = "Internal Server Error";
            break;
        case 501:
            phrase = "Not Implemented";
            break;
        case 502:
            phrase = "Bad Gateway";
            break;
        case 503:
            phrase = "Service Unavailable";
            break;
        case 504:
            phrase = "Gateway Timeout";
            break;
        default:
            phrase = "<unknown status code>";
            break;
    }
    return std::to_string(status) + " " + std::string(phrase);
}

}  // namespace velto_engine::updater
