// binding.hpp -- one binding of a layer: its key text and what the key does (`BindingKind`).
// Plain data, deep copies; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "velto-lib/layer_schema/action.hpp"
#include "velto-lib/layer_schema/millis.hpp"
#include "velto-lib/layer_schema/when_clause.hpp"

namespace velto_lib::layer_schema {

// A directive binding, and a layer's `on_miss`: what happens to the key ("continue", "block",
// "pass_to_os"). `continue_` because `continue` is a keyword.
enum class Directive : std::uint8_t { continue_ = 0, block = 1, pass_to_os = 2 };
using OnMiss = Directive;

// "continue", "block" or "pass_to_os".
[[nodiscard]] std::string_view directive_name(Directive directive) noexcept;

enum class ComplexTrigger : std::uint8_t { Down = 0, Up = 1, Hold = 2, DoubleTap = 3 };

// "down", "up", "hold" or "double_tap".
[[nodiscard]] std::string_view trigger_name(ComplexTrigger trigger) noexcept;

inline constexpr Millis DEFAULT_TAP_TIMEOUT{200};  // mod_tap and tap_hold
inline constexpr Millis DEFAULT_LONG_PRESS_THRESHOLD{500};

struct BindingKind {
    struct Action {
        ActionTagged action;
        When when;
        std::optional<std::string> label;  // the heads-up display's text for this continuation
        friend bool operator==(const Action&, const Action&) = default;
    };
    struct Complex {
        ComplexTrigger trigger = ComplexTrigger::Down;
        ActionTagged action;
        When when;
        std::optional<std::string> label;
        friend bool operator==(const Complex&, const Complex&) = default;
    };
    struct ModTap {
        ActionTagged tap;
        Millis timeout_ms = DEFAULT_TAP_TIMEOUT;
        friend bool operator==(const ModTap&, const ModTap&) = default;
    };
    // Read and written like the others; the keymap loader refuses a file holding one.
    struct TapHold {
        ActionTagged tap;
        ActionTagged hold;
        Millis timeout_ms = DEFAULT_TAP_TIMEOUT;
        friend bool operator==(const TapHold&, const TapHold&) = default;
    };
    // `short_` and `long_` because `short` and `long` are keywords.
    struct LongPress {
        ActionTagged short_;
        ActionTagged long_;
        Millis threshold_ms = DEFAULT_LONG_PRESS_THRESHOLD;
        friend bool operator==(const LongPress&, const LongPress&) = default;
    };

    // Alternatives in declared order: Action, Complex, Directive, ModTap, TapHold, LongPress.
    using Value = std::variant<Action, Complex, Directive, ModTap, TapHold, LongPress>;

    Value value = Directive::continue_;

    BindingKind() = default;
    template <typename Alternative>
    requires std::is_constructible_v<Value, Alternative&&> &&
        (!std::is_same_v<std::remove_cvref_t<Alternative>, BindingKind>)
            BindingKind(Alternative&& alternative)  // NOLINT: implicit, like a variant
        : value(std::forward<Alternative>(alternative)) {}

    friend bool operator==(const BindingKind&, const BindingKind&) = default;
};

// One entry of a layer's bindings. `key` is key syntax; a key sequence's steps are separated by
// single blanks once the loader has normalised it.
struct Binding {
    std::string key;
    BindingKind kind;

    friend bool operator==(const Binding&, const Binding&) = default;
};

}  // namespace velto_lib::layer_schema
