// vl_request.hpp -- the request envelope between the engine and the UI program: a route (path and
// method), a payload and headers, with the process-wide request-id counter.
// Any thread: `new_request` takes ids atomically; everything else works on its arguments only.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "velto-lib/error/error.hpp"
#include "velto-lib/json/json.hpp"

namespace velto_lib::socket {

using velto_lib::json::Json;

// Written as the upper-case names "GET", "PUT", "POST", "DELETE". (`delete_`: DELETE is a macro
// of the Windows headers and delete a keyword.)
enum class RequestMethod : std::uint8_t { get = 0, put = 1, post = 2, delete_ = 3 };

[[nodiscard]] std::string_view name(RequestMethod method);

struct VlRequest {
    std::string path;
    RequestMethod method = RequestMethod::get;
    Json data = Json::object();
    Json headers = Json::object();

    friend bool operator==(const VlRequest&, const VlRequest&) = default;
};

// A request with the next id of the process (0 first) as "request_id" in its headers: the
// given headers when they are an object (a "request_id" there keeps its place and takes the
// counter's value), else an object holding only the id. No data gives the empty object; a given
// value, null included, stays as it is.
[[nodiscard]] VlRequest new_request(RequestMethod method, std::string path,
                                    std::optional<Json> data = std::nullopt,
                                    std::optional<Json> headers = std::nullopt);

// The "request_id" header when `headers` is an object and the entry a non-negative integer.
[[nodiscard]] std::optional<std::uint64_t> get_request_id(const VlRequest& request);

// Every entry of `source` put into `target` in the source's order: a key the target has keeps
// its place and takes the new value, a new key goes to the end. Does nothing unless both are
// objects.
void json_map_extend(Json& target, const Json& source);

// {"path", "method", "data", "headers"} in this order.
[[nodiscard]] Json serialize_request(const VlRequest& request);

// The compact JSON text of the request: what goes on the wire and into log texts.
[[nodiscard]] std::string request_display(const VlRequest& request);

// One request from its JSON text: an object with the four members (others are ignored).
[[nodiscard]] std::expected<VlRequest, Error> read_request(std::string_view text);
// The same from a JSON value already parsed.
[[nodiscard]] std::expected<VlRequest, Error> read_request_value(const Json& value);

// Compact JSON text that never fails: bytes that are no UTF-8 are written as U+FFFD.
[[nodiscard]] std::string compact_json_text(const Json& value);

}  // namespace velto_lib::socket
