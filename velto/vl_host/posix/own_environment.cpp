/*
 * Adds variables to the process environment and records their names in one process-wide list.
 * Later, environment_for_programs copies the environment and leaves out the entries whose names
 * are on that list.
 */
#include "velto/vl_host/posix/own_environment.hpp"

#include <unistd.h>  // environ

#include <algorithm>
#include <cstdlib>

namespace velto::vl_host {

namespace {
std::vector<std::string>& names_set() {
    static std::vector<std::string> names;
    return names;
}
}  // namespace

void set_own_variables(std::span<const OwnVariable> variables) {
    for (const OwnVariable& v : variables) {
        const std::string name(v.name), value(v.value);
        // A variable that is present but empty also counts as held, so it is neither replaced nor
        // recorded.
        if (std::getenv(name.c_str()) != nullptr) continue;
        if (::setenv(name.c_str(), value.c_str(), 0) == 0) names_set().push_back(name);
    }
}

const std::vector<std::string>& own_variable_names() {
    return names_set();
}

std::vector<std::string> environment_for_programs() {
    std::vector<std::string> out;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        // For an entry without '=', find gives npos and the whole text is taken as the name.
        const std::string_view name = text.substr(0, text.find('='));
        const bool own =
            std::ranges::any_of(names_set(), [&](const std::string& n) { return n == name; });
        if (!own) out.emplace_back(text);
    }
    return out;
}

}  // namespace velto::vl_host
