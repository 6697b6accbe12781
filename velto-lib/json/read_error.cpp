#include "velto-lib/json/read_error.hpp"

namespace velto_lib::json {
std::string describe(const Json&) { return {}; }
std::string one_of(std::span<const std::string_view>) { return {}; }
std::string one_of(std::initializer_list<std::string_view>) { return {}; }
Error invalid_type(const Json&, std::string_view) { return Error{}; }
Error invalid_type_found(std::string_view, std::string_view) { return Error{}; }
Error invalid_value(const Json&, std::string_view) { return Error{}; }
Error invalid_value_found(std::string_view, std::string_view) { return Error{}; }
Error invalid_length(std::size_t, std::string_view) { return Error{}; }
Error missing_field(std::string_view) { return Error{}; }
Error duplicate_field(std::string_view) { return Error{}; }
Error unknown_variant(std::string_view, std::span<const std::string_view>) { return Error{}; }
Error unknown_field(std::string_view, std::span<const std::string_view>) { return Error{}; }
}  // namespace velto_lib::json
