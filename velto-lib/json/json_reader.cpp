#include "velto-lib/json/json_reader.hpp"

namespace velto_lib::json {
std::expected<Json, Error> parse_for_reading(std::string_view) { return std::unexpected(Error{}); }
Json merged(const Json& v) { return v; }
std::expected<std::string, Error> read_string(const Json&, std::string_view) { return {}; }
std::expected<bool, Error> read_bool(const Json&, std::string_view) { return {}; }
std::expected<std::uint64_t, Error> read_u64(const Json&, std::string_view) { return {}; }
std::expected<std::uint32_t, Error> read_u32(const Json&, std::string_view) { return {}; }
std::expected<std::uint16_t, Error> read_u16(const Json&, std::string_view) { return {}; }
std::expected<std::uint8_t, Error> read_u8(const Json&, std::string_view) { return {}; }
std::expected<std::int64_t, Error> read_i64(const Json&, std::string_view) { return {}; }
std::expected<std::int32_t, Error> read_i32(const Json&, std::string_view) { return {}; }
std::expected<double, Error> read_f64(const Json&, std::string_view) { return {}; }
Status read_unit(const Json&, std::string_view) { return {}; }
Status read_into(const Json&, std::string&) { return {}; }
Status read_into(const Json&, bool&) { return {}; }
Status read_into(const Json&, std::uint64_t&) { return {}; }
Status read_into(const Json&, std::uint32_t&) { return {}; }
Status read_into(const Json&, std::int64_t&) { return {}; }
Status read_into(const Json&, double&) { return {}; }
Status read_into(const Json&, Json&) { return {}; }
std::expected<Variant, Error> read_variant(const Json&, std::span<const std::string_view>) { return {}; }
Status read_unit_content(const Variant&) { return {}; }
std::expected<const Json*, Error> read_newtype_content(const Variant&) { return nullptr; }
std::expected<std::string_view, Error> read_tag_name(const Json&, std::string_view, std::string_view) { return {}; }
std::expected<std::size_t, Error> read_tag(const Json&, std::string_view, std::span<const std::string_view>, std::string_view) { return {}; }
std::optional<std::size_t> find_name(std::span<const std::string_view>, std::string_view) { return {}; }
namespace detail {
std::string with_elements(std::string_view, std::size_t) { return {}; }
}
}  // namespace velto_lib::json
