/*
 * Appends formatted log lines to the current file and, once its size passes a limit, shifts the
 * numbered archives up by one and starts a new file. The size count begins with the length the
 * file already has, so a restarted program continues it. Only open reports an error; later, a file
 * that cannot be reopened leaves file_ null and each following line tries again.
 */
#include "velto-lib/log/rolling_file_sink.hpp"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace velto_lib::log {
namespace {

std::string path_text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Append mode, binary (a line ends in "\n" on every platform), and not inherited by the
// programs we start.
std::FILE* open_append(const std::filesystem::path& path) {
#ifdef _WIN32
    return _wfopen(path.c_str(), L"abN");
#else
    return std::fopen(path.c_str(), "abe");
#endif
}

}  // namespace

std::expected<std::shared_ptr<RollingFileSink>, Error> RollingFileSink::open(
    const std::filesystem::path& folder, const std::string& name) {
    std::filesystem::path current = folder / (name + ".log");
    std::FILE* file = open_append(current);
    if (file == nullptr) {
        // Saved at once, because the path conversion and the formatting below may change errno.
        const int code = errno;
        return std::unexpected(
            Error(fmt::format("cannot open the log file {}: {}", path_text(current),
                              std::generic_category().message(code))));
    }
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(current, ec);
    return std::shared_ptr<RollingFileSink>(new RollingFileSink(folder, name, file, ec ? 0 : size));
}

// current_ is built from the members folder_ and name_, as the parameters have been moved from by
// then; both must stay declared before it.
RollingFileSink::RollingFileSink(std::filesystem::path folder, std::string name, std::FILE* file,
                                 std::uintmax_t size)
    : folder_(std::move(folder)),
      name_(std::move(name)),
      current_(folder_ / (name_ + ".log")),
      file_(file),
      size_(size) {}

RollingFileSink::~RollingFileSink() {
    if (file_ != nullptr) std::fclose(file_);
}

std::filesystem::path RollingFileSink::archive_path(int index) const {
    return folder_ / fmt::format("{}.{}.log", name_, index);
}

void RollingFileSink::sink_it_(const spdlog::details::log_msg& msg) {
    if (file_ == nullptr) {
        file_ = open_append(current_);
        if (file_ == nullptr) return;  // the line is lost; the next one tries again
    }
    line_.clear();
    formatter_.format(msg, line_);
    const std::size_t written = std::fwrite(line_.data(), 1, line_.size(), file_);
    // Flushed per line: the feedback request reads the file, and a crash keeps what came before.
    std::fflush(file_);
    size_ += written;
    // Checked after the write, so a line is never split between files: at 1048500 bytes a 100-byte
    // line makes 1048600, above 1048576, and the file rolls.
    if (size_ > roll_above_) roll();
}

void RollingFileSink::flush_() {
    if (file_ != nullptr) std::fflush(file_);
}

void RollingFileSink::roll() {
    // Closed before the renames, since Windows normally refuses to rename a file that is open this
    // way.
    std::fclose(file_);
    file_ = nullptr;
    std::error_code ec;
    std::filesystem::remove(archive_path(ARCHIVES - 1), ec);
    // Runs from the highest index down, 8 to 9 first and 0 to 1 last, so each target name is
    // already free. Upwards, a rename would replace an archive that had not moved yet.
    for (int index = ARCHIVES - 2; index >= 0; --index) {
        const std::filesystem::path from = archive_path(index);
        if (std::filesystem::exists(from, ec))
            std::filesystem::rename(from, archive_path(index + 1), ec);
    }
    std::filesystem::rename(current_, archive_path(0), ec);
    // Kept now, because file_size below overwrites ec.
    const bool rolled = !ec;
    file_ = open_append(current_);
    const std::uintmax_t size = std::filesystem::file_size(current_, ec);
    size_ = ec ? 0 : size;
    // If the rename failed, the file keeps its content: at 1048600 bytes the next attempt comes
    // above 2097176.
    roll_above_ = rolled ? ROLL_ABOVE_BYTES : size_ + ROLL_ABOVE_BYTES;
}

}  // namespace velto_lib::log
