/*
 * Maps directives and complex triggers to the words that stand for them in a keymap.
 */
#include "velto-lib/layer_schema/binding.hpp"

namespace velto_lib::layer_schema {

std::string_view directive_name(Directive directive) noexcept {
    switch (directive) {
        case Directive::continue_:
            return "continue";
        case Directive::block:
            return "block";
        case Directive::pass_to_os:
            return "pass_to_os";
    }
    // Reached only with a value outside the enumerators. The switch has no default label, so
    // compilers can warn when a new enumerator lacks a case.
    return {};
}

std::string_view trigger_name(ComplexTrigger trigger) noexcept {
    switch (trigger) {
        case ComplexTrigger::Down:
            return "down";
        case ComplexTrigger::Up:
            return "up";
        case ComplexTrigger::Hold:
            return "hold";
        case ComplexTrigger::DoubleTap:
            return "double_tap";
    }
    return {};
}

}  // namespace velto_lib::layer_schema
