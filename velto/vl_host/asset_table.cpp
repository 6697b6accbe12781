/*
 * Looks up embedded files by exact path and hands out their decompressed bytes. One hash function
 * serves two indexes, the files and the per-page script hashes, each with its own seed and
 * displacement pairs. asset_slot computes the single slot where a key could be, lookup confirms
 * the key there, and AssetTable::get decompresses the stream and keeps the result in a cache
 * shared by the whole process. Any change to the hash or slot arithmetic must be matched in the
 * packer, or existing keys will no longer be found.
 */
#include "velto/vl_host/asset_table.hpp"

#include <brotli/decode.h>

#include <mutex>
#include <unordered_map>

namespace velto::vl_host {

namespace {
struct KeyHash {
    std::uint64_t g, f1, f2;
};

// An FNV-1a pass over the bytes with the seed mixed into its start, followed by further bit
// mixing. The cast to unsigned char stops bytes above 0x7F from being sign-extended.
KeyHash asset_hash(std::string_view key, std::uint64_t seed) {
    std::uint64_t h = 0xcbf29ce484222325ull ^ seed;
    for (const char c : key) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    std::uint64_t z = h;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    // Each of the three values is below 2^32, so the product with a 32-bit d1 in asset_slot cannot
    // overflow 64 bits.
    return {z >> 32, z & 0xffffffffull, (z * 0x9e3779b97f4a7c15ull) >> 32};
}

template <typename T>
const T* lookup(std::string_view key, std::uint64_t seed, std::span<const Displacement> disp,
                std::span<const T> items) {
    if (items.empty()) return nullptr;
    // Every key maps to some slot, even one that is absent, so the stored key must be compared.
    const T& item = items[asset_slot(key, seed, disp, items.size())];
    return item.key == key ? &item : nullptr;
}
}  // namespace

// Needs at least one displacement and a nonzero `n`. With n = 10, f1 = 7, f2 = 25 and the pair (3,
// 4), the sum is 1 + 5 + 4 = 10, which gives slot 0.
std::size_t asset_slot(std::string_view key, std::uint64_t seed,
                       std::span<const Displacement> displacements, std::size_t n) {
    const KeyHash h = asset_hash(key, seed);
    const Displacement d = displacements[h.g % displacements.size()];
    return static_cast<std::size_t>(((h.f1 * d.d1) % n + h.f2 % n + d.d2) % n);
}

const AssetEntry* AssetTable::find(std::string_view key) const {
    return lookup(key, seed, displacements, entries);
}

std::optional<std::string> AssetTable::get(std::string_view key) const {
    const AssetEntry* entry = find(key);
    if (!entry) return std::nullopt;
    // Each stream is decompressed once and kept: a window's files are asked for on the thread
    // that draws the windows, and every window asks for most of the same ones. Keyed by the
    // stream's bytes, which live as long as the program and are shared by identical files.
    static std::mutex mutex;
    static std::unordered_map<const char*, std::string> decompressed;
    {
        const std::lock_guard lock(mutex);
        if (const auto it = decompressed.find(entry->data.data()); it != decompressed.end())
            return it->second;
    }
    // Runs without the lock, so a large file does not hold up readers of others. Two threads may
    // decompress the same stream; try_emplace keeps the first result and both return a copy of it.
    // Failures are not cached.
    std::optional<std::string> bytes = brotli_decompress(entry->data);
    if (!bytes) return std::nullopt;
    const std::lock_guard lock(mutex);
    return decompressed.try_emplace(entry->data.data(), std::move(*bytes)).first->second;
}

// A page without an entry of its own gets just the global hashes. The views point into the table's
// data.
std::vector<std::string_view> AssetTable::page_hashes(std::string_view key) const {
    std::vector<std::string_view> out(global_hashes.begin(), global_hashes.end());
    if (const PageHashes* page = lookup(key, page_seed, page_displacements, pages))
        out.insert(out.end(), page->hashes.begin(), page->hashes.end());
    return out;
}

std::optional<std::string> brotli_decompress(std::string_view data) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return std::nullopt;
    std::string out;
    const auto* next_in = reinterpret_cast<const std::uint8_t*>(data.data());
    std::size_t available_in = data.size();
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    char buffer[16384];
    // Each round drains up to one buffer of output. A truncated stream asks for more input, which
    // ends the loop and counts as failure.
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        auto* next_out = reinterpret_cast<std::uint8_t*>(buffer);
        std::size_t available_out = sizeof buffer;
        result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                               &next_out, nullptr);
        out.append(buffer, sizeof buffer - available_out);
    }
    BrotliDecoderDestroyInstance(state);
    // Bytes left over after a complete stream are refused too.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
    return out;
}

}  // namespace velto::vl_host
