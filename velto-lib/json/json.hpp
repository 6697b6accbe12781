// json.hpp -- the JSON value of the whole system. Any thread (values are plain data).
#pragma once

#include <nlohmann/json.hpp>

namespace velto_lib::json {

// Objects keep insertion order; unsigned, signed and floating-point numbers stay apart.
using Json = nlohmann::ordered_json;

}  // namespace velto_lib::json
