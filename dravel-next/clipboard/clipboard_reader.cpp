/*
 * Copies the contents of the system clipboard into a snapshot that maps each format number to its
 * bytes. from_memory opens the clipboard, walks its formats, filters out those that cannot or
 * should not be copied, closes it and only then gives the snapshot an id. A format that cannot be
 * read is logged and skipped, so one bad format does not lose the others; only a failed open or
 * close makes the whole call fail. debug_form turns such a failure into log text.
 */
#include "dravel-next/clipboard/clipboard_reader.hpp"

#include <fmt/format.h>

#include <random>
#include <string_view>

#include "velto-lib/log/log.hpp"
#include "velto-lib/utils/ascii_case.hpp"

namespace dravel_next::structs {
namespace {

constexpr const char* LOG_TARGET = "dravel_next::structs::clipboard";

// Exactly 64 characters (2 + 10 + 26 + 26). Keep the count a power of two, so that the modulo in
// new_snapshot_id favours no character.
constexpr std::string_view ID_ALPHABET =
    "_-0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::size_t ID_LENGTH = 21;

// The skip line of a GDI handle format, none for other formats.
const char* gdi_format_text(std::uint32_t format) {
    // The text doubles as the answer: from_memory skips the format if it is not null. These
    // formats hold handles rather than memory blocks, so they must be sorted out before the read.
    switch (format) {
        case velto_os::CLIPBOARD_BITMAP:
            return "Skipping CF_BITMAP (format 2) - GDI handle, not memory-based";
        case velto_os::CLIPBOARD_METAFILEPICT:
            return "Skipping CF_METAFILEPICT (format 3) - GDI handle, not memory-based";
        case velto_os::CLIPBOARD_PALETTE:
            return "Skipping CF_PALETTE (format 9) - GDI handle, not memory-based";
        case velto_os::CLIPBOARD_ENHMETAFILE:
            return "Skipping CF_ENHMETAFILE (format 14) - GDI handle, not memory-based";
        case velto_os::CLIPBOARD_DSPMETAFILEPICT:
            return "Skipping CF_DSPMETAFILEPICT (format 131) - GDI handle, not memory-based";
        case velto_os::CLIPBOARD_DSPENHMETAFILE:
            return "Skipping CF_DSPENHMETAFILE (format 142) - GDI handle, not memory-based";
        default:
            return nullptr;
    }
}

// Registered formats whose data misbehaves when copied and written back.
bool skip_registered(velto_os::Clipboard& clipboard, std::uint32_t format) {
    const auto name = clipboard.format_name(format);
    // A format without a name cannot be matched against the list, so it is kept.
    if (!name) return false;
    // Only the comparison uses lower case, so "Native" and "NATIVE" both match while the log shows
    // the name as registered.
    const std::string lower = velto_lib::utils::ascii_lowercase(*name);
    if (lower == "native" || lower == "embed source") {
        VLOG_DEBUG(LOG_TARGET,
                   "Skipping format '{}' (causes MS Outlook/Word editor synchronization issues)",
                   *name);
        return true;
    }
    // The second test is a prefix match, so "Link Source Descriptor" is skipped along with "Link
    // Source"; the other names must match in full.
    if (lower == "objectlink" || lower.starts_with("link source")) {
        VLOG_DEBUG(LOG_TARGET,
                   "Skipping format '{}' (causes MS Word bookmarking issues, transitory OLE data)",
                   *name);
        return true;
    }
    if (lower == "ownerlink") {
        VLOG_DEBUG(LOG_TARGET,
                   "Skipping format '{}' (known to validly return NULL, transitory OLE data)",
                   *name);
        return true;
    }
    return false;
}

}  // namespace

std::string debug_form(const ClipboardError& error) {
    using Kind = ClipboardError::Kind;
    switch (error.kind) {
        case Kind::Timeout:
            return "Timeout";
        case Kind::DataNotExists:
            return "DataNotExists";
        case Kind::ClipboardInUse:
            return "ClipboardInUse";
        case Kind::GetSelectedTextFail:
            return "GetSelectedTextFail";
        case Kind::SystemApiError:
            // The `:?` form puts the text in quotes and escapes it, so a line break in a system
            // message does not split the log line.
            return fmt::format("SystemApiError({:?})", error.text);
        case Kind::OtherError:
            return fmt::format("OtherError({:?})", error.text);
    }
    // Reached only if `kind` holds a value outside the enumerators. The switch has no default,
    // which lets the compiler warn when a new kind is not handled.
    return "OtherError";
}

std::string new_snapshot_id() {
    std::random_device source;
    std::string id(ID_LENGTH, '_');
    // Each draw picks one of 64 characters, which is 6 bits, so 21 characters carry up to 126 bits
    // and a clash between ids is very unlikely.
    for (char& c : id) c = ID_ALPHABET[source() % ID_ALPHABET.size()];
    return id;
}

std::expected<services::ClipboardSnapshot, ClipboardError> from_memory(
    velto_os::Clipboard& clipboard) {
    VLOG_DEBUG(LOG_TARGET, "from_memory 0");
    // Nothing was opened on this path, so there is nothing to close.
    if (auto opened = clipboard.open(); !opened)
        return std::unexpected(ClipboardError::system_api(opened.error()));
    VLOG_DEBUG(LOG_TARGET, "from_memory 1");
    services::ClipboardSnapshot snapshot;
    // 0 both starts the walk and marks its end. The clipboard has to stay open throughout, and
    // each `continue` below, including those inside the switch, moves on to the next format.
    for (std::uint32_t format = clipboard.next_format(0); format != 0;
         format = clipboard.next_format(format)) {
        VLOG_DEBUG(LOG_TARGET, "from_memory 2");
        if (format == velto_os::CLIPBOARD_TEXT || format == velto_os::CLIPBOARD_OEMTEXT) {
            VLOG_DEBUG(LOG_TARGET, "Skipping format {} (text format, preferring CF_UNICODETEXT)",
                       format);
            continue;
        }
        if (const char* gdi = gdi_format_text(format)) {
            VLOG_DEBUG(LOG_TARGET, "{}", gdi);
            continue;
        }
        // Only numbers from the registered range have a name worth asking for; the predefined ones
        // were dealt with by number above.
        if (format >= velto_os::CLIPBOARD_FIRST_REGISTERED && skip_registered(clipboard, format))
            continue;
        VLOG_DEBUG(LOG_TARGET, "from_memory 3");
        // The limit is passed into the read, which reports a larger block as too_large; the log
        // line then names its size.
        velto_os::ClipboardRead data = clipboard.read(format, MAX_FORMAT_BYTES);
        switch (data.status) {
            case velto_os::ClipboardReadStatus::no_data:
                VLOG_DEBUG(LOG_TARGET, "from_memory 4");
                continue;
            case velto_os::ClipboardReadStatus::empty:
                VLOG_DEBUG(LOG_TARGET, "GlobalSize returned 0 for format {}, skipping", format);
                continue;
            case velto_os::ClipboardReadStatus::too_large:
                VLOG_WARN(LOG_TARGET, "Clipboard data too large: {} bytes for format {}, skipping",
                          data.size, format);
                continue;
            case velto_os::ClipboardReadStatus::lock_failed:
                VLOG_DEBUG(LOG_TARGET, "GlobalLock returned null for format {}, skipping", format);
                continue;
            case velto_os::ClipboardReadStatus::read:
                VLOG_DEBUG(LOG_TARGET, "from_memory 5");
                // Takes over the bytes without copying them. This is the only status that adds to
                // the snapshot, so a clipboard where every format is skipped gives an empty
                // snapshot and not an error.
                snapshot.formats.insert_or_assign(format, std::move(data.bytes));
                VLOG_DEBUG(LOG_TARGET, "from_memory 6");
                continue;
        }
    }
    VLOG_DEBUG(LOG_TARGET, "from_memory 7");
    // A failed close discards everything read so far and returns the system's message instead.
    if (auto closed = clipboard.close(); !closed)
        return std::unexpected(ClipboardError::system_api(closed.error()));
    VLOG_DEBUG(LOG_TARGET, "from_memory 8");
    // Drawn anew on each successful call, so two snapshots of the same contents have different ids
    // and cannot be matched by id.
    snapshot.id = new_snapshot_id();
    VLOG_DEBUG(LOG_TARGET, "from_memory 9");
    return snapshot;
}

}  // namespace dravel_next::structs
