/*
 * Converts response envelopes to JSON and back. Writing goes through serialize_response, whose
 * value response_display turns into text with compact_json_text. Reading parses the text first and
 * then lets a field table fill a VlResponse. The writers and the table spell the same four keys
 * separately, so a renamed key must change in all of them or a written response no longer reads
 * back.
 */
#include "velto-lib/socket/vl_response.hpp"

#include <utility>

#include "velto-lib/json/json_reader.hpp"
#include "velto-lib/socket/vl_request.hpp"

namespace velto_lib::socket {

namespace {

using json::Absent;
using json::Field;

// All four rows are required: {"code":0,"kind":"Ok"} is refused because headers and data are
// absent.
constexpr Field<VlResponse> RESPONSE_FIELDS[] = {
    {"code", Absent::required,
     [](const Json& v, VlResponse& r) { return json::read_into(v, r.code); }},
    {"kind", Absent::required,
     [](const Json& v, VlResponse& r) { return json::read_into(v, r.kind); }},
    {"headers", Absent::required,
     [](const Json& v, VlResponse& r) { return json::read_into(v, r.headers); }},
    {"data", Absent::required,
     [](const Json& v, VlResponse& r) { return json::read_into(v, r.data); }},
};

}  // namespace

VlResponse new_response(std::uint64_t code, std::string kind) {
    return VlResponse{.code = code, .kind = std::move(kind)};
}

VlResponse new_response(ResponseStatus status) {
    return new_response(status.code, std::string(status.kind));
}

Json serialize_response(const VlResponse& response) {
    // Keys come out in the order they are first assigned, so the order of these lines fixes the
    // order in the text.
    Json out = Json::object();
    out["code"] = response.code;
    out["kind"] = response.kind;
    out["headers"] = response.headers;
    out["data"] = response.data;
    return out;
}

Json serialize_response(VlResponse&& response) {
    Json out = Json::object();
    out["code"] = response.code;
    out["kind"] = std::move(response.kind);
    out["headers"] = std::move(response.headers);
    out["data"] = std::move(response.data);
    return out;
}

std::string response_display(const VlResponse& response) {
    return compact_json_text(serialize_response(response));
}

std::string response_display(VlResponse&& response) {
    // Inside the function the named parameter is an lvalue; without std::move the copying overload
    // would be chosen and both JSON trees duplicated.
    return compact_json_text(serialize_response(std::move(response)));
}

std::expected<VlResponse, Error> read_response(std::string_view text) {
    auto value = json::parse_for_reading(text);
    if (!value) return std::unexpected(std::move(value.error()));
    return json::read_record<VlResponse>(
        *value, {"struct VlResponse", RESPONSE_FIELDS, json::UnknownMembers::skip,
                 json::RecordForms::object_only});
}

}  // namespace velto_lib::socket
