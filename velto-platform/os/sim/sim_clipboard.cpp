/*
 * Keeps the clipboard's contents in a map from format number to bytes, with one mutex over all of
 * its state. `open` records the calling thread, and `read`, `empty` and `set` work just for that
 * thread until it calls `close`. Changes set a flag, which `close` turns into one count and one
 * callback however many there were. Registered format names outlive the contents: `empty` leaves
 * them alone.
 */
#include "velto-platform/os/sim/sim_clipboard.hpp"

#include <cctype>

namespace velto_os::sim {
namespace {

OsError not_open() {
    return OsError("Thread does not have a clipboard open.", 1418);
}
OsError access_denied() {
    return OsError("Access is denied.", 5);
}

std::string lower(std::string_view text) {
    std::string out(text);
    // The cast comes first because `tolower` is undefined for negative values, which a plain char
    // above 0x7f can have.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

SimClipboard::SimClipboard(std::function<void()> on_change) : on_change_(std::move(on_change)) {}

bool SimClipboard::opened_here() const {
    return opener_ && *opener_ == std::this_thread::get_id();
}

std::expected<void, OsError> SimClipboard::open() {
    const std::lock_guard lock(mutex_);
    if (next_open_failure_) {
        // A planned failure comes before the ownership check; the error is copied because it may
        // be given out several times.
        OsError error = *next_open_failure_;
        if (--open_failures_left_ == 0) next_open_failure_.reset();
        return std::unexpected(std::move(error));
    }
    if (opener_ && !opened_here()) return std::unexpected(access_denied());
    opener_ = std::this_thread::get_id();
    changed_since_open_ = false;
    return {};
}

std::expected<void, OsError> SimClipboard::close() {
    bool announce = false;
    {
        const std::lock_guard lock(mutex_);
        if (!opened_here()) return std::unexpected(not_open());
        opener_.reset();
        announce = changed_since_open_;
        changed_since_open_ = false;
        if (announce) ++changes_;
    }
    // By now the lock is released and the opener cleared, so the callback can use the clipboard,
    // even open it. Under the lock its first call back in would deadlock.
    if (announce && on_change_) on_change_();
    return {};
}

std::expected<void, OsError> SimClipboard::empty() {
    const std::lock_guard lock(mutex_);
    if (!opened_here()) return std::unexpected(not_open());
    formats_.clear();
    changed_since_open_ = true;
    return {};
}

std::uint32_t SimClipboard::next_format(std::uint32_t after) {
    const std::lock_guard lock(mutex_);
    if (!opened_here()) return 0;
    // Strictly greater than `after`, so a walk starts at 0 and ends at 0: with formats 1 and 13 it
    // gives 1, 13, 0.
    const auto it = formats_.upper_bound(after);
    return it == formats_.end() ? 0 : it->first;
}

std::optional<std::string> SimClipboard::format_name(std::uint32_t format) {
    const std::lock_guard lock(mutex_);
    const auto it = names_.find(format);
    if (it == names_.end()) return std::nullopt;
    return it->second;
}

ClipboardRead SimClipboard::read(std::uint32_t format, std::size_t limit) {
    const std::lock_guard lock(mutex_);
    ClipboardRead out;
    const auto it = formats_.find(format);
    if (!opened_here() || it == formats_.end()) return out;
    // The size is reported even when the bytes are withheld as too large. A size equal to `limit`
    // is still read.
    out.size = it->second.size();
    if (out.size == 0) {
        out.status = ClipboardReadStatus::empty;
    } else if (out.size > limit) {
        out.status = ClipboardReadStatus::too_large;
    } else {
        out.status = ClipboardReadStatus::read;
        out.bytes = it->second;
    }
    return out;
}

std::expected<void, OsError> SimClipboard::set(std::uint32_t format,
                                               std::span<const std::byte> bytes) {
    const std::lock_guard lock(mutex_);
    if (!opened_here()) return std::unexpected(not_open());
    // Checked after ownership, so a `set` without an open clipboard does not use the planned
    // failure up.
    if (next_set_failure_) {
        OsError error = std::move(*next_set_failure_);
        next_set_failure_.reset();
        return std::unexpected(std::move(error));
    }
    formats_[format] = std::vector<std::byte>(bytes.begin(), bytes.end());
    changed_since_open_ = true;
    return {};
}

std::expected<std::uint32_t, OsError> SimClipboard::register_format(std::string_view name) {
    const std::lock_guard lock(mutex_);
    if (name.empty()) return std::unexpected(OsError("The parameter is incorrect.", 87));
    const std::string key = lower(name);
    if (const auto it = registered_.find(key); it != registered_.end()) return it->second;
    // Entries are not removed, so the count gives a fresh number: the first name gets the base,
    // the second the base plus one.
    const auto format = static_cast<std::uint32_t>(CLIPBOARD_FIRST_REGISTERED + registered_.size());
    registered_.emplace(key, format);
    names_.emplace(format, std::string(name));
    return format;
}

ClipboardFormats SimClipboard::contents() const {
    const std::lock_guard lock(mutex_);
    return formats_;
}

std::uint64_t SimClipboard::change_count() const {
    const std::lock_guard lock(mutex_);
    return changes_;
}

void SimClipboard::fail_next_open(OsError error, std::size_t times) {
    const std::lock_guard lock(mutex_);
    next_open_failure_ = std::move(error);
    open_failures_left_ = times;
}

void SimClipboard::fail_next_set(OsError error) {
    const std::lock_guard lock(mutex_);
    next_set_failure_ = std::move(error);
}

}  // namespace velto_os::sim
