// file_replace.hpp -- a file's whole content replaced so that a crash leaves the old or the new
// content and nothing between: a temporary file beside it, flushed to the disk, then one rename
// over it. Blocking; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace velto_os {

struct FileReplaceError {
    enum class Step : std::uint8_t { write_temp, rename };
    Step step = Step::write_temp;
    std::string message;  // the system's text
};

// Writes `bytes` to `temp` (a file in the folder of `target`, replaced when it exists), flushes it
// to the disk and renames it over `target`; then (natively) flushes the folder, so the rename is
// kept too. The new file gets the permissions of the file it replaces (natively its mode, and its
// owner where the process may give it); without one, the process's defaults. On Windows a target
// that another program holds open for a moment is tried again for up to a second. `target` is
// the file itself: a symbolic link there is replaced by a plain file, so callers resolve links
// first. A failure leaves `target` as it was.
[[nodiscard]] std::expected<void, FileReplaceError> replace_file_content(
    const std::filesystem::path& temp, const std::filesystem::path& target, std::string_view bytes);

}  // namespace velto_os
