/*
 * Builds requests and converts them to and from JSON. new_request puts a number from a
 * process-wide counter into the headers, where get_request_id finds it again. serialize_request
 * and read_request_value are the two directions of one four-member object, and request_display and
 * read_request add the text step. METHOD_NAMES serves both directions, which keeps the method
 * spellings the same.
 */
#include "velto-lib/socket/vl_request.hpp"

#include <array>
#include <atomic>
#include <utility>

#include "velto-lib/json/json_reader.hpp"

namespace velto_lib::socket {

namespace {

// name() picks by index and reading maps a name's position to a RequestMethod, so the order must
// not change on its own.
constexpr std::array<std::string_view, 4> METHOD_NAMES{"GET", "PUT", "POST", "DELETE"};

// One counter per process; sequentially consistent so that no two requests share an id.
std::atomic<std::uint64_t> next_request_id{0};

using json::Absent;
using json::Field;
using json::Status;

// All four members are required, so a request without data or headers still has to carry both.
constexpr Field<VlRequest> REQUEST_FIELDS[] = {
    {"path", Absent::required,
     [](const Json& v, VlRequest& r) { return json::read_into(v, r.path); }},
    {"method", Absent::required,
     [](const Json& v, VlRequest& r) {
         return json::assign(r.method, json::read_unit_enum<RequestMethod>(v, METHOD_NAMES));
     }},
    {"data", Absent::required,
     [](const Json& v, VlRequest& r) { return json::read_into(v, r.data); }},
    {"headers", Absent::required,
     [](const Json& v, VlRequest& r) { return json::read_into(v, r.headers); }},
};

}  // namespace

std::string_view name(RequestMethod method) {
    switch (method) {
        case RequestMethod::get:
            return METHOD_NAMES[0];
        case RequestMethod::put:
            return METHOD_NAMES[1];
        case RequestMethod::post:
            return METHOD_NAMES[2];
        case RequestMethod::delete_:
            return METHOD_NAMES[3];
    }
    return "?";
}

VlRequest new_request(RequestMethod method, std::string path, std::optional<Json> data,
                      std::optional<Json> headers) {
    // fetch_add returns the value before the increment, so the first id is 0, a valid id.
    const std::uint64_t id = next_request_id.fetch_add(1);
    Json stamped = Json::object();
    // Headers that are not an object are discarded, since the id needs an object to go into.
    if (headers && headers->is_object()) stamped = std::move(*headers);
    // Merged last, so the new id replaces a request_id that the caller put into the headers.
    json_map_extend(stamped, Json::object({{"request_id", id}}));
    // Missing data becomes an empty object, not null.
    return VlRequest{
        .path = std::move(path),
        .method = method,
        .data = data ? std::move(*data) : Json::object(),
        .headers = std::move(stamped),
    };
}

std::optional<std::uint64_t> get_request_id(const VlRequest& request) {
    if (!request.headers.is_object()) return std::nullopt;
    const auto it = request.headers.find("request_id");
    if (it == request.headers.end()) return std::nullopt;
    // The JSON parser stores non-negative integers as unsigned, so ids from parsed text end here.
    // A string such as "7" or a fraction gives no id.
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    // A value built in code from a signed integer counts when it is not negative.
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(it->get<std::int64_t>());
    return std::nullopt;
}

// Merges one level deep: {"a":1,"b":2} extended with {"b":3} gives {"a":1,"b":3}, and a nested
// object is replaced whole. If either side is no object, nothing changes.
void json_map_extend(Json& target, const Json& source) {
    if (!target.is_object() || !source.is_object()) return;
    for (const auto& [key, value] : source.items()) target[key] = value;
}

Json serialize_request(const VlRequest& request) {
    Json out = Json::object();
    out["path"] = request.path;
    out["method"] = name(request.method);
    out["data"] = request.data;
    out["headers"] = request.headers;
    return out;
}

std::string request_display(const VlRequest& request) {
    return compact_json_text(serialize_request(request));
}

// Bad JSON and a wrong shape both come back as an Error, so the caller has one failure path.
std::expected<VlRequest, Error> read_request(std::string_view text) {
    auto value = json::parse_for_reading(text);
    if (!value) return std::unexpected(std::move(value.error()));
    return read_request_value(*value);
}

// Takes the object form only, unlike the key-scheme records, which also read from an array.
std::expected<VlRequest, Error> read_request_value(const Json& value) {
    return json::read_record<VlRequest>(
        value, {"struct VlRequest", REQUEST_FIELDS, json::UnknownMembers::skip,
                json::RecordForms::object_only});
}

// Bytes that are not valid UTF-8 become replacement characters; the library's default handler
// would throw.
std::string compact_json_text(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace velto_lib::socket
