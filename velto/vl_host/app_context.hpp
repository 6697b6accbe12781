// app_context.hpp -- what the web-view shell is built from: the program's identity, the
// content-security policy, who may call which command, and the embedded pages. Building it runs
// once, on a thread of its own with a large stack, before the shell exists; the result is
// read-only.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velto/vl_host/access_list.hpp"
#include "velto/vl_host/asset_table.hpp"

namespace velto::vl_host {

struct PackageInfo {
    std::string name;
    int major = 0, minor = 0, patch = 0;
};

// One answer to a page request.
struct ServedAsset {
    int status = 200;
    std::string key;  // the asset that answered; empty when none did
    std::string content_type;
    std::string body;
    std::string csp;  // pages only
};

struct AppContext {
    std::string product_name;
    std::string version;
    std::string identifier;
    PackageInfo package;
    std::string csp;  // as configured; pages get it with their script hashes
    const AssetTable* assets = nullptr;
    AccessList access;

    // The answer to a request for `url` (the full address under the page origin).
    [[nodiscard]] ServedAsset serve(std::string_view url) const;
    [[nodiscard]] bool allowed(std::string_view key, std::string_view label,
                               const PageKind& page) const {
        return access_allowed(access, key, label, page);
    }
};

// The scheme and host under which the shell serves the embedded pages.
inline constexpr std::string_view PAGE_SCHEME = "dravelui";
inline constexpr std::string_view PAGE_ORIGIN = "dravelui://app";

// Throws when a constant of the record does not parse. The table must outlive the record.
[[nodiscard]] AppContext generate_app_context(const AssetTable& assets);
// The record keeps the table by address.
AppContext generate_app_context(const AssetTable&& assets) = delete;

// The path a page request names: origin, query and fragment cut off, one trailing "/" dropped,
// percent-decoded (invalid UTF-8 replaced), "index.html" for nothing, no leading "/".
[[nodiscard]] std::string asset_path_from_url(std::string_view url);

// The configured policy with a script-src directive of "'self'" and the given hashes.
[[nodiscard]] std::string compose_csp(std::string_view configured,
                                      std::span<const std::string_view> script_hashes);

[[nodiscard]] std::string_view content_type_for(std::string_view key);

// Runs `work` on a new thread with an 8 MiB stack and waits for it. False when the thread could
// not be started.
[[nodiscard]] bool run_on_large_stack(const std::function<void()>& work);

}  // namespace velto::vl_host
