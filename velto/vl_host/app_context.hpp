// app_context.hpp -- what the web-view shell is built from: the program's identity, the
// content-security policy and the embedded pages by path. Building it runs once, on a thread of
// its own with a large stack, before the shell exists; the result is read-only.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace velto::vl_host {

struct Asset {
    std::string content_type;
    std::string body;
};

struct AppContext {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string csp;
    std::map<std::string, Asset, std::less<>> assets;  // by absolute path

    // The asset of `path`: a page route gives its page.
    [[nodiscard]] const Asset* find(std::string_view path) const;
};

// The scheme and host under which the shell serves the embedded pages.
inline constexpr std::string_view PAGE_SCHEME = "dravelui";
inline constexpr std::string_view PAGE_ORIGIN = "dravelui://app";

[[nodiscard]] AppContext generate_app_context();

// Runs `work` on a new thread with an 8 MiB stack and waits for it. False when the thread could
// not be started.
[[nodiscard]] bool run_on_large_stack(const std::function<void()>& work);

}  // namespace velto::vl_host
