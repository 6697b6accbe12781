/*
 * Turns a feedback request into one multipart POST and maps the site's reply to a route answer.
 * push_user_feedback decodes the attachments first, then fills the form, adds settings, device
 * data and logs only when the user agreed to it, and hands the finished post to a blocking worker.
 * The helpers above it read members leniently: a missing or mistyped text becomes an empty field,
 * while undecodable attachment data or a malformed media type ends the task before anything is
 * sent.
 */
#include "velto-engine/feedback/feedback.hpp"

#include <fstream>
#include <iterator>

#include "velto-engine/config/config_paths.hpp"
#include "velto-engine/shell_info/shell_info.hpp"
#include "velto-lib/async/blocking.hpp"
#include "velto-lib/http/base64.hpp"
#include "velto-lib/http/multipart_form.hpp"
#include "velto-lib/json/json_parser.hpp"
#include "velto-lib/log/log.hpp"
#include "velto-lib/url/app_query.hpp"

namespace velto_engine::feedback {
namespace {

namespace http = velto_lib::http;
using velto_lib::json::Json;
using velto_lib::socket::BAD_REQUEST;
using velto_lib::socket::INTERNAL_ERROR;
using velto_lib::socket::OK;
using velto_lib::socket::VlRequest;
using velto_lib::socket::VlResponse;
using velto_lib::socket::WEB_SERVER_ERROR;

constexpr std::string_view TARGET = "velto_engine::socket_server::request_handler::app";
// Counted in code points, so a logged request can take up to 800 bytes of UTF-8.
constexpr std::size_t LOGGED_REQUEST_CHARS = 200;

VlResponse answer(velto_lib::socket::ResponseStatus status, Json data = Json::object()) {
    auto response = velto_lib::socket::new_response(status);
    response.data = std::move(data);
    return response;
}

VlResponse failure(velto_lib::socket::ResponseStatus status, std::string text) {
    return answer(status, Json{{"err", std::move(text)}});
}

// Missing members, values of another type and non-object data all give an empty text, so callers
// can pass any JSON without checking it first.
std::string text_member(const Json& data, std::string_view name) {
    if (!data.is_object()) return {};
    const auto member = data.find(name);
    return member != data.end() && member->is_string() ? member->get<std::string>() : std::string();
}

// The first `count` code points of `text`.
std::string first_chars(const std::string& text, std::size_t count) {
    std::size_t at = 0;
    // Each round takes one lead byte and then its continuation bytes (10xxxxxx), so the cut never
    // splits a character: for "é" (0xC3 0xA9) and a count of 1, `at` ends at 2.
    for (std::size_t n = 0; n < count && at < text.size(); ++n) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xc0) == 0x80) ++at;
    }
    return text.substr(0, at);
}

std::string request_for_log(const VlRequest& request) {
    // Works on a copy, because the caller still needs its headers after the token is erased here.
    VlRequest shown = request;
    if (shown.headers.is_object()) shown.headers.erase("token");  // the server's secret
    return first_chars(velto_lib::socket::request_display(shown), LOGGED_REQUEST_CHARS);
}

struct Attachment {
    std::string name;
    std::string type;
    std::string bytes;
};

// The kept attachments (objects with a text name), decoded; the error text of the first data
// that is not base64.
std::expected<std::vector<Attachment>, std::string> read_attachments(const Json& data) {
    std::vector<Attachment> kept;
    if (!data.is_object()) return kept;
    const auto list = data.find("attach_files");
    if (list == data.end() || !list->is_array()) return kept;
    for (const Json& element : *list) {
        // Elements that are not objects or have no text name are skipped without an error; only
        // undecodable data rejects the report.
        if (!element.is_object()) continue;
        const auto name = element.find("name");
        if (name == element.end() || !name->is_string()) continue;
        auto bytes = http::decode_base64(text_member(element, "data"));
        // One bad element discards the whole list, including those already decoded.
        if (!bytes) return std::unexpected(bytes.error().message);
        kept.push_back({name->get<std::string>(), text_member(element, "type"), std::move(*bytes)});
    }
    return kept;
}

// The file's bytes, read while the logger keeps it open; none when it cannot be read.
std::optional<std::string> read_log(const std::filesystem::path& path) {
    // Binary mode keeps the bytes as they are on disk; text mode would translate line ends on
    // Windows.
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

// A log that cannot be opened is left out and the report still goes ahead.
void add_log(http::MultipartForm& form, const std::filesystem::path& path) {
    if (auto bytes = read_log(path))
        form.part({"debugLogFile", std::move(*bytes), config::path_text(path), std::nullopt});
}

// Shows status and headers only, not the body. The tripled braces are an escaped brace around a
// field: one header "A" with value "b" and status 200 gives Response { status: 200, headers: {"A":
// "b"} }.
std::string response_debug(const velto_os::HttpResponse& response) {
    std::string headers;
    for (const auto& h : response.headers) {
        if (!headers.empty()) headers += ", ";
        headers += fmt::format("\"{}\": \"{}\"", h.name, h.value);
    }
    return fmt::format("Response {{ status: {}, headers: {{{}}} }}", response.status, headers);
}

// The type is tested before get, so a text "0", a 0.0 or a null is simply not zero instead of a
// failed conversion.
bool is_integer_zero(const Json& value) {
    return (value.is_number_unsigned() && value.get<std::uint64_t>() == 0) ||
           (value.is_number_integer() && value.get<std::int64_t>() == 0);
}

// The type comes separately because the caller passes the checked form, not the text in file.type.
void add_attachment(http::MultipartForm& form, Attachment file, std::string type) {
    form.part({"attachFile", std::move(file.bytes), std::move(file.name), std::move(type)});
}

}  // namespace

std::string_view edition(std::uint64_t stage) {
    using velto_lib::updater::Stage;
    // Compares raw numbers, so a stage without an enumerator needs no cast to Stage: 20 matches
    // neither and is "stable".
    if (stage == static_cast<std::uint64_t>(Stage::alpha)) return "alpha";
    if (stage == static_cast<std::uint64_t>(Stage::beta)) return "beta";
    return "stable";
}

std::string feedback_url(std::string_view site_base) {
    return velto_lib::url::with_app_query(std::string(site_base) + "/api/feedback",
                                          shell_info::DRAVEL_APP_INFO.get().version);
}

// `sources` is held by reference and read again after the settings have been awaited, so the
// caller must keep it alive until the task finishes.
velto_lib::async::Task<VlResponse> push_user_feedback(const VlRequest& request,
                                                      const FeedbackSources& sources) {
    // The level is tested first to spare the copy and formatting of a whole request, attachments
    // included, when debug logging is off.
    if (velto_lib::log::enabled(velto_lib::log::Level::debug))
        VLOG_DEBUG(TARGET, "push_user_feedback, req -> {}", request_for_log(request));
    const Json& data = request.data;
    const auto infos = data.is_object() ? data.find("is_send_infos") : data.end();
    // Only a JSON true counts as consent; a missing member, 1 or "true" leaves the extra data out.
    const bool send_infos =
        data.is_object() && infos != data.end() && infos->is_boolean() && infos->get<bool>();
    // Decoded before the form is built, so bad data is answered with 400 without reading settings
    // or contacting the site.
    auto attachments = read_attachments(data);
    if (!attachments) co_return failure(BAD_REQUEST, attachments.error());

    http::MultipartForm form;
    form.text("user", text_member(data, "user"));
    form.text("email", text_member(data, "email"));
    form.text("title", text_member(data, "title"));
    form.text("description", text_member(data, "description"));
    form.text("feedbackType", text_member(data, "feedback_type"));
    form.text("isSendInfos", send_infos ? "true" : "false");

    const auto& app_info = shell_info::DRAVEL_APP_INFO.get();
    Json info = Json::object();
    info["version"] = velto_lib::updater::format_version(app_info.version);
    info["vleVersion"] = "0.10.0";
    info["buildVersion"] = app_info.build_version;
    info["edition"] = edition(app_info.version.stage());
    info["userDefaults"] =
        "☝️ velto use `userSettings` instead, leave `userDefaults` for Dravel 1.x";
    // The settings pointer may be null; the report then carries the same "<not_send>" as one
    // without consent.
    if (send_infos && sources.user_settings) {
        auto settings = co_await sources.user_settings->read();
        info["userSettings"] = settings::user_settings_to_value(*settings);
    } else {
        info["userSettings"] = "<not_send>";
    }
    // Version, build and edition go out with or without consent.
    form.text("appInfo", velto_lib::socket::compact_json_text(info));

    if (send_infos) {
        form.text("systemInfo",
                  velto_lib::socket::compact_json_text(
                      shell_info::device_info_to_value(shell_info::DEVICE_INFO.get())));
        add_log(form, sources.engine_log_file);
        VLOG_DEBUG(TARGET, "push_user_feedback 2 -> {}", config::path_text(sources.ui_log_file));
        add_log(form, sources.ui_log_file);
        VLOG_DEBUG(TARGET, "push_user_feedback 3");
    }
    if (!attachments->empty()) {
        // Only the first kept attachment is posted. Its type is checked before the bytes are moved
        // out, and a malformed one ends the task here.
        auto& first = attachments->front();
        auto type = http::check_media_type(first.type);
        if (!type) co_return failure(INTERNAL_ERROR, type.error().message);
        add_attachment(form, std::move(first), std::move(*type));
    }
    VLOG_DEBUG(TARGET, "push_user_feedback 4");

    auto encoded = form.encode();
    velto_os::HttpRequest post;
    post.method = "POST";
    post.url = feedback_url(sources.site_base);
    // The header value must come from the same encode call as the body, since it names the
    // boundary that separates the parts.
    post.headers.push_back(velto_os::HttpHeader{"Content-Type", std::move(encoded.content_type)});
    post.body = std::move(encoded.body);
    post.limits = sources.limits;
    // http_send blocks, so it runs off the runtime; the closure owns the post and needs nothing
    // from this frame.
    auto sending = velto_lib::async::run_blocking(
        [post = std::move(post)] { return velto_os::http_send(post); });
    auto sent = co_await std::move(sending);
    // Covers a failed exchange only. The reply's HTTP status is not consulted: the JSON body
    // decides, and a body that is not JSON, such as an HTML error page, gives 500.
    if (!sent) co_return failure(INTERNAL_ERROR, sent.error().message);
    VLOG_DEBUG(TARGET, "res -> {}", response_debug(*sent));
    auto value = velto_lib::json::parse_json(sent->body);
    if (!value) co_return failure(INTERNAL_ERROR, value.error().text());
    if (value->is_object()) {
        const auto code = value->find("resultCode");
        if (code != value->end() && is_integer_zero(*code)) co_return answer(OK);
    }
    // A non-zero or missing resultCode lands here, and the caller receives the site's JSON whole.
    co_return answer(WEB_SERVER_ERROR, std::move(*value));
}

}  // namespace velto_engine::feedback
