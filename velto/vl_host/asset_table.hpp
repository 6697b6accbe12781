// asset_table.hpp -- the built pages, compressed, with an exact-match index made when the program
// is built: nothing is parsed or inserted at start-up. Read-only; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velto::vl_host {

struct Displacement {
    std::uint32_t d1, d2;
};

struct AssetEntry {
    std::string_view key;   // path below the pages' folder, with its leading "/"
    std::string_view data;  // one Brotli stream
};

struct PageHashes {
    std::string_view key;
    std::span<const std::string_view> hashes;  // of the page's inline scripts
};

struct AssetTable {
    std::uint64_t seed = 0;
    std::span<const Displacement> displacements;      // one pair per five entries
    std::span<const AssetEntry> entries;              // in slot order
    std::span<const std::string_view> global_hashes;  // one per script file
    std::uint64_t page_seed = 0;
    std::span<const Displacement> page_displacements;
    std::span<const PageHashes> pages;

    [[nodiscard]] const AssetEntry* find(std::string_view key) const;
    // The decompressed bytes of `key` (decompressed on first use, then kept), or nothing when
    // there is no such file.
    [[nodiscard]] std::optional<std::string> get(std::string_view key) const;
    // The global list, then the page's own.
    [[nodiscard]] std::vector<std::string_view> page_hashes(std::string_view key) const;
};

// The slot of `key` among `n` entries; the packer computes the same.
[[nodiscard]] std::size_t asset_slot(std::string_view key, std::uint64_t seed,
                                     std::span<const Displacement> displacements, std::size_t n);

// Decompresses one Brotli stream; nothing when it is not one.
[[nodiscard]] std::optional<std::string> brotli_decompress(std::string_view data);

// The table of the built pages (generated when the program is built).
[[nodiscard]] const AssetTable& embedded_pages();

}  // namespace velto::vl_host
