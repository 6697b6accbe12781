// app_pattern.hpp -- matching a foreground application id against the keymap's application
// patterns ("code.exe", "C:\Tools\*"). Any thread; pure and allocation-free.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velto_engine::input_engine {

// True when one pattern matches the id: a pattern ending in "*" as a prefix (a lone "*" matches
// every id), any other as the whole id. False with no id or no patterns.
[[nodiscard]] bool app_pattern_matches(std::span<const std::string> patterns,
                                       std::optional<std::string_view> app_id) noexcept;

}  // namespace velto_engine::input_engine
