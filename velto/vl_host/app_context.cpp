/*
 * Assembles the read-only record the web-view shell starts from and answers page requests out of
 * it. generate_app_context fills the record, including the access list. AppContext::serve turns a
 * URL into an asset path, tries a chain of fallback keys in the asset table, and for HTML pages
 * adds a content-security policy extended with that page's script hashes. run_on_large_stack is
 * the helper for running work on a separate thread while the caller waits.
 */
#include "velto/vl_host/app_context.hpp"

#include <pthread.h>

#include <charconv>
#include <stdexcept>

#include "velto-lib/log/log.hpp"

namespace velto::vl_host {

namespace {
constexpr std::string_view LOG_TARGET = "velto::vl_host::assets";

// Frames only from the product's site (release notes); no frame can reach the command bridge.
constexpr std::string_view CONFIGURED_CSP =
    "default-src 'self' data:; style-src 'self' 'unsafe-inline'; "
    "connect-src dravelui://app http://dravelui.localhost https://dravel.app/schema/; "
    "frame-src https://dravel.app https://*.dravel.app";

// Accepts exactly three dot-separated numbers: "0.10.0" gives 0, 10 and 0. Anything else throws,
// including a missing part or a suffix such as "1.2.3-beta".
PackageInfo parse_package(std::string_view name, std::string_view version) {
    PackageInfo info{.name = std::string(name)};
    int* parts[] = {&info.major, &info.minor, &info.patch};
    const char* p = version.data();
    const char* end = version.data() + version.size();
    for (std::size_t i = 0; i < 3; ++i) {
        const auto [next, ec] = std::from_chars(p, end, *parts[i]);
        // A lone "0" is a valid part, while "01" is not. The sign check below is needed because
        // from_chars accepts a minus for an int.
        const bool leading_zero = *p == '0' && next - p > 1;
        if (ec != std::errc() || next == p || leading_zero || *parts[i] < 0)
            throw std::invalid_argument("invalid package version " + std::string(version));
        p = next;
        if (i < 2) {
            if (p == end || *p != '.')
                throw std::invalid_argument("invalid package version " + std::string(version));
            ++p;
        }
    }
    if (p != end) throw std::invalid_argument("invalid package version " + std::string(version));
    return info;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Each invalid UTF-8 sequence becomes U+FFFD.
std::string valid_utf8(std::string_view in) {
    std::string out;
    std::size_t i = 0;
    while (i < in.size()) {
        const auto c = static_cast<unsigned char>(in[i]);
        // The lead byte's high bits give the sequence length. Zero marks a byte that cannot start
        // a character, such as a stray continuation byte.
        std::size_t len = c < 0x80           ? 1
                          : (c >> 5) == 0x6  ? 2
                          : (c >> 4) == 0xE  ? 3
                          : (c >> 3) == 0x1E ? 4
                                             : 0;
        bool ok = len != 0 && i + len <= in.size();
        for (std::size_t k = 1; ok && k < len; ++k)
            ok = (static_cast<unsigned char>(in[i + k]) >> 6) == 0x2;
        if (ok && len > 1) {
            // The mask keeps the lead byte's payload bits: for a length of 3 it is 0xFF >> 4, or
            // 0x0F.
            std::uint32_t cp = c & (0xFF >> (len + 1));
            for (std::size_t k = 1; k < len; ++k)
                cp = (cp << 6) | (static_cast<unsigned char>(in[i + k]) & 0x3F);
            // Indexed by length, the smallest code point that needs that many bytes. It rejects
            // overlong forms: C0 80 decodes to 0, below the 0x80 required of two bytes. Surrogates
            // and values above 0x10FFFF fail as well.
            const std::uint32_t min[] = {0, 0, 0x80, 0x800, 0x10000};
            ok = cp >= min[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (ok) {
            out.append(in.substr(i, len));
            i += len;
        } else {
            // Only one byte is skipped per replacement, so a character cut short after E2 82
            // yields two U+FFFD, and valid text right behind a bad byte is kept.
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}
}  // namespace

std::string asset_path_from_url(std::string_view url) {
    const std::size_t cut = url.find_first_of("?#");
    if (cut != std::string_view::npos) url = url.substr(0, cut);
    std::string_view path =
        url.starts_with(PAGE_ORIGIN) ? url.substr(PAGE_ORIGIN.size()) : std::string_view();
    if (path.ends_with('/')) path.remove_suffix(1);
    std::string decoded;
    for (std::size_t i = 0; i < path.size(); ++i) {
        // A percent sign without two hex digits behind it is kept as it stands rather than
        // rejected.
        if (path[i] == '%' && i + 2 < path.size() && hex_value(path[i + 1]) >= 0 &&
            hex_value(path[i + 2]) >= 0) {
            decoded += static_cast<char>(hex_value(path[i + 1]) * 16 + hex_value(path[i + 2]));
            i += 2;
        } else {
            decoded += path[i];
        }
    }
    // Has to follow the decoding, since escapes can produce bytes that are not UTF-8.
    decoded = valid_utf8(decoded);
    if (decoded.empty()) return "index.html";
    if (decoded.front() == '/') decoded.erase(0, 1);
    return decoded;
}

// Rebuilds the policy directive by directive, dropping empty parts and outer spaces. With no
// hashes the directives stay as configured. With hashes, an existing script-src is extended,
// otherwise one is appended: "default-src 'self'" becomes "default-src 'self'; script-src 'self' "
// and the hashes. They are inserted verbatim, so they must already be written as policy sources.
std::string compose_csp(std::string_view configured,
                        std::span<const std::string_view> script_hashes) {
    std::string out;
    bool had_script_src = false;
    const auto add_sources = [&](std::string directive) {
        if (directive.find(" 'self'") == std::string::npos) directive += " 'self'";
        for (const auto h : script_hashes) (directive += ' ') += h;
        return directive;
    };
    std::size_t start = 0;
    while (start <= configured.size()) {
        std::size_t end = configured.find(';', start);
        if (end == std::string_view::npos) end = configured.size();
        std::string_view part = configured.substr(start, end - start);
        while (part.starts_with(' ')) part.remove_prefix(1);
        while (part.ends_with(' ')) part.remove_suffix(1);
        if (!part.empty()) {
            std::string directive(part);
            // The space in the prefix test keeps script-src-elem and script-src-attr from being
            // taken for script-src.
            if (!script_hashes.empty() &&
                (directive == "script-src" || directive.starts_with("script-src "))) {
                directive = add_sources(directive);
                had_script_src = true;
            }
            if (!out.empty()) out += "; ";
            out += directive;
        }
        // For the last part `end` is the full length, so this steps past it and ends the loop.
        start = end + 1;
    }
    if (!script_hashes.empty() && !had_script_src) {
        if (!out.empty()) out += "; ";
        out += add_sources("script-src");
    }
    return out;
}

std::string_view content_type_for(std::string_view key) {
    struct Type {
        std::string_view ext, type;
    };
    static constexpr Type TYPES[] = {{".html", "text/html; charset=utf-8"},
                                     {".js", "text/javascript; charset=utf-8"},
                                     {".css", "text/css; charset=utf-8"},
                                     {".json", "application/json"},
                                     {".svg", "image/svg+xml"},
                                     {".png", "image/png"},
                                     {".ico", "image/x-icon"},
                                     {".ttf", "font/ttf"},
                                     {".woff2", "font/woff2"},
                                     {".woff", "font/woff"},
                                     {".txt", "text/plain; charset=utf-8"}};
    for (const Type& t : TYPES)
        if (key.ends_with(t.ext)) return t.type;
    return "application/octet-stream";
}

// For path "settings" the keys tried are "/settings", "/settings.html", "/settings/index.html" and
// "/index.html". An unknown path thus still gets the start page with status 200, and the 500
// answer is left for a missing table, a missing start page or data that does not decompress.
ServedAsset AppContext::serve(std::string_view url) const {
    const std::string path = asset_path_from_url(url);
    std::string key = "/" + path;
    const auto has = [this](const std::string& k) { return assets && assets->find(k) != nullptr; };
    if (!has(key)) {
        VLOG_DEBUG(LOG_TARGET, "Asset `{}` not found; fallback to {}.html", path, path);
        key = "/" + path + ".html";
    }
    if (!has(key)) {
        VLOG_DEBUG(LOG_TARGET, "Asset `{}` not found; fallback to {}/index.html", path, path);
        key = "/" + path + "/index.html";
    }
    if (!has(key)) {
        VLOG_DEBUG(LOG_TARGET, "Asset `{}` not found; fallback to index.html", path);
        key = "/index.html";
    }
    // has() is also the null check on `assets`, so it must come before the dereference.
    std::optional<std::string> body = has(key) ? assets->get(key) : std::nullopt;
    if (!body) {
        return ServedAsset{.status = 500,
                           .key = {},
                           .content_type = "text/plain; charset=utf-8",
                           .body = "asset not found: " + path,
                           .csp = {}};
    }
    // The type follows the key that answered, not the requested path: a missing script that falls
    // back to the start page is sent as HTML.
    ServedAsset out{.status = 200,
                    .key = key,
                    .content_type = std::string(content_type_for(key)),
                    .body = std::move(*body),
                    .csp = {}};
    // Other assets keep their exact bytes and carry no policy.
    if (key.ends_with(".html")) {
        const std::vector<std::string_view> hashes = assets->page_hashes(key);
        out.csp = compose_csp(csp, hashes);
        out.body = valid_utf8(out.body);
    }
    return out;
}

// The version is written twice, as text and for parsing, and the two must be changed together.
AppContext generate_app_context(const AssetTable& assets) {
    AppContext context{
        .product_name = "DravelUI",
        .version = "0.10.0",
        .identifier = "com.rwn.dravel-ui",
        .package = parse_package("DravelUI", "0.10.0"),
        .csp = std::string(CONFIGURED_CSP),
        .assets = &assets,
        .access = build_access_list(),
    };
    return context;
}

namespace {
// Work must handle its own exceptions; one that leaves this function cannot reach the thread that
// waits in run_on_large_stack.
void* run_work(void* arg) {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
}
}  // namespace

bool run_on_large_stack(const std::function<void()>& work) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
    pthread_t thread;
    // Passing the address of `work` is sound because the join below outlasts its use. The
    // const_cast only gets it through void*; run_work restores the const.
    const int rc =
        pthread_create(&thread, &attr, run_work, const_cast<std::function<void()>*>(&work));
    // The attributes are read when the thread is created, so they can be released before it
    // finishes.
    pthread_attr_destroy(&attr);
    if (rc != 0) return false;
    pthread_join(thread, nullptr);
    return true;
}

}  // namespace velto::vl_host
