// scheme_presets.cpp -- write_presets.
#include "velto-engine/scheme_conversion/scheme_presets.hpp"

#include <array>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "velto-engine/config/keymap_writer.hpp"
#include "velto-engine/scheme_conversion/scheme_migration.hpp"
#include "velto-engine/scheme_conversion/scheme_slug.hpp"
#include "velto-lib/log/log.hpp"

namespace velto_engine::scheme_conversion {

namespace fs = std::filesystem;

// Cutting cannot empty the slug: scheme_slug never starts its result with "_" and never returns an
// empty one. Underscores left at the cut are dropped so the shortened stem still ends in a letter
// or digit.
std::string preset_slug(std::string_view name_id) {
    std::string slug = scheme_slug(name_id);
    if (slug.size() > MAX_PRESET_SLUG_LENGTH) {
        slug.resize(MAX_PRESET_SLUG_LENGTH);
        while (!slug.empty() && slug.back() == '_') slug.pop_back();
    }
    return slug;
}

// Compares lower-case names only, which is enough for stems from preset_slug.
bool is_reserved_file_stem(std::string_view stem) noexcept {
    static constexpr std::array<std::string_view, 4> NAMES = {"con", "prn", "aux", "nul"};
    for (const auto name : NAMES)
        if (stem == name) return true;
    // The size test comes first so that stem[3] exists; "com1" and "lpt9" match, "com10" and
    // "comx" do not.
    return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) &&
           stem[3] >= '0' && stem[3] <= '9';
}

std::expected<std::size_t, std::string> write_presets(
    const fs::path& config_dir, std::span<const velto_lib::scheme::HotkeyScheme> schemes) {
    const fs::path folder = config_dir / "keymap-presets";
    std::error_code ec;
    // A folder that already exists leaves `ec` clear, so repeated calls get past this step.
    fs::create_directories(folder, ec);
    if (ec)
        return std::unexpected(config::KeymapWriteError{
            config::KeymapWriteError::Kind::CreateDir, folder, {}, ec.message()}
                                   .message());
    // Holds the stems taken during this call; files already in the folder are not consulted.
    std::set<std::string, std::less<>> used;
    std::size_t written = 0;
    for (const auto& scheme : schemes) {
        const auto migrated = migrate_schemes(std::span(&scheme, 1));
        const std::string first = preset_slug(scheme.name_id);
        std::string slug = first;
        // Two schemes with slug "vim" become "vim" and "vim_2"; one with slug "con" becomes
        // "con_2". A numbered stem contains "_", so it is never a reserved name and the loop ends
        // at the first unused number. The suffix comes after the cut, so a stem can exceed
        // MAX_PRESET_SLUG_LENGTH by its length.
        for (int n = 2; used.contains(slug) || is_reserved_file_stem(slug); ++n)
            slug = fmt::format("{}_{}", first, n);
        if (slug != first)
            VLOG_WARN(PRESET_WRITER_LOG_TARGET,
                      "write_presets: slug collision for {} — using {} instead of {}",
                      scheme.name_id, slug, first);
        used.insert(slug);
        auto text = config::render_keymap(migrated);
        if (!text)
            return std::unexpected(config::KeymapWriteError{
                config::KeymapWriteError::Kind::Serialize, {}, {}, text.error().message}
                                       .message());
        auto done = config::write_file_atomically(folder, fmt::format(".{}.jsonc.tmp", slug),
                                                  fmt::format("{}.jsonc", slug), *text);
        if (!done) return std::unexpected(done.error().message());
        ++written;
    }
    return written;
}

}  // namespace velto_engine::scheme_conversion
