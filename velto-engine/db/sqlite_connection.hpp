// sqlite_connection.hpp -- RAII owners of a SQLite connection and of a prepared statement, with
// SQLite's messages read into Error at once. A connection is used by one thread at a time (the
// pool lends it out); a statement lives on its connection's thread.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velto-lib/error/error.hpp"

namespace velto_engine::db {

using velto_lib::Error;
using Status = std::expected<void, Error>;

// The text of a failed call: "(code: {extended code}) {SQLite's message}".
[[nodiscard]] Error sqlite_error(sqlite3* db);
[[nodiscard]] Error sqlite_error(int code, std::string_view message);

enum class OpenMode : std::uint8_t { existing, create };

class SqliteConnection {
  public:
    // Opens `file` for reading and writing (SQLite falls back to read-only when the OS refuses
    // writing). `create` also creates a missing file; its folder must exist.
    [[nodiscard]] static std::expected<SqliteConnection, Error> open(
        const std::filesystem::path& file, OpenMode mode, std::chrono::milliseconds busy_timeout);

    SqliteConnection(SqliteConnection&& other) noexcept;
    SqliteConnection& operator=(SqliteConnection&& other) noexcept;
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;
    ~SqliteConnection();

    [[nodiscard]] sqlite3* get() const noexcept { return db_; }

    // Runs a script of one or more statements without parameters (migrations, transaction
    // control). Never for text that comes from outside.
    [[nodiscard]] Status exec_script(const std::string& sql);

  private:
    explicit SqliteConnection(sqlite3* db) noexcept : db_(db) {}
    sqlite3* db_ = nullptr;
};

// One prepared statement; values go in only through bound parameters.
class SqliteStatement {
  public:
    [[nodiscard]] static std::expected<SqliteStatement, Error> prepare(sqlite3* db,
                                                                       std::string_view sql);

    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement& operator=(SqliteStatement&& other) noexcept;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;
    ~SqliteStatement();

    // Parameter indexes start at 1 (?1, ?2 ...).
    [[nodiscard]] Status bind_text(int index, std::string_view text);
    [[nodiscard]] Status bind_int64(int index, std::int64_t value);
    [[nodiscard]] Status bind_blob(int index, std::span<const std::uint8_t> bytes);

    // true: a row is ready to be read; false: the statement has finished.
    [[nodiscard]] std::expected<bool, Error> step();

    // Columns of the current row, by name; a missing column, or one of another storage class,
    // is an error.
    [[nodiscard]] std::expected<std::string, Error> column_text(std::string_view name) const;
    [[nodiscard]] std::expected<std::int64_t, Error> column_int64(std::string_view name) const;
    [[nodiscard]] std::expected<std::vector<std::uint8_t>, Error> column_blob(
        std::string_view name) const;

    // Rows the last finished INSERT, UPDATE or DELETE changed.
    [[nodiscard]] std::int64_t changes() const;

  private:
    SqliteStatement(sqlite3* db, sqlite3_stmt* stmt) noexcept : db_(db), stmt_(stmt) {}
    [[nodiscard]] std::expected<int, Error> column_index(std::string_view name, int type) const;

    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace velto_engine::db
