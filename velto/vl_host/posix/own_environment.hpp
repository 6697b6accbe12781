// own_environment.hpp -- the variables the UI program sets in its environment for itself and its
// libraries' processes (WebKit's web processes start with it), and the environment of the programs
// it starts (a file manager, a browser), which are not given them. Set before any thread starts;
// read from any thread after.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velto::vl_host {

struct OwnVariable {
    std::string_view name;
    std::string_view value;
};

// Sets each of `variables` that the environment does not hold yet: a value already there is the
// user's, and it stays, for the programs this one starts too. Call once, before any thread starts.
void set_own_variables(std::span<const OwnVariable> variables);

// The names of the variables that set_own_variables set.
[[nodiscard]] const std::vector<std::string>& own_variable_names();

// This process's environment, "NAME=value" each, without the variables that set_own_variables
// set: the environment of a program it starts.
[[nodiscard]] std::vector<std::string> environment_for_programs();

}  // namespace velto::vl_host
