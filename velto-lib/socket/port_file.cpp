/*
 * Writes and removes small files in the temporary folder that hold a port number as text. Storing
 * and removing both take their path from port_file_of, so the same name leads to the same file as
 * long as the temporary folder does not change. Failures come back as an Error.
 */
#include "velto-lib/socket/port_file.hpp"

#include <fmt/format.h>

#include <fstream>
#include <string>
#include <system_error>

#include "velto-lib/log/log.hpp"

namespace velto_lib::socket {

namespace {

// Log lines name this module after its original home.
constexpr std::string_view LOG_TARGET = "velto_lib::utils::dev_helpers";

// Copies the UTF-8 bytes unchanged, so the text does not depend on the system's code page.
std::string display(const std::filesystem::path& p) {
    const std::u8string u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
}

std::expected<std::filesystem::path, Error> port_file_of(std::string_view name) {
    auto base = socket_port_file();
    if (!base) return std::unexpected(std::move(base.error()));
    std::filesystem::path p = std::move(*base);
    // += appends plain text, where / would start a new path component: "dv" gives
    // velto_engine.socket_server_port.dv.
    p += ".";
    p += std::filesystem::path(std::u8string(name.begin(), name.end()));
    return p;
}

}  // namespace

std::expected<std::filesystem::path, Error> socket_port_file() {
    std::error_code ec;
    std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    if (ec) return std::unexpected(Error(fmt::format("no temporary folder: {}", ec.message())));
    return temp / "velto_engine.socket_server_port";
}

std::expected<void, Error> store_server_data_to_file(std::string_view name, std::uint16_t port) {
    auto path = port_file_of(name);
    if (!path) return std::unexpected(std::move(path.error()));
    VLOG_DEBUG(LOG_TARGET, "store_server_data_to_file, path_port: {}", display(*path));
    std::ofstream out(*path, std::ios::binary | std::ios::trunc);
    out << port;
    // Closing flushes the buffer, so the one test below covers a failed open, write and flush.
    out.close();
    if (!out) return std::unexpected(Error(fmt::format("failed to write {}", display(*path))));
    return {};
}

std::expected<void, Error> remove_server_data_file(std::string_view name) {
    auto path = port_file_of(name);
    if (!path) return std::unexpected(std::move(path.error()));
    std::error_code ec;
    // The result is ignored: false with a clear `ec` means there was no file.
    std::filesystem::remove(*path, ec);
    if (ec)
        return std::unexpected(
            Error(fmt::format("failed to remove {}: {}", display(*path), ec.message())));
    return {};
}

}  // namespace velto_lib::socket
