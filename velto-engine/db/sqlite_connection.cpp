/*
 * Wraps SQLite's C handles in move-only owners and turns its result codes into Error values. A
 * connection is opened first and statements are prepared on its raw handle; a statement is then
 * bound, stepped and read by column name. Statements keep that handle to fetch error texts and
 * change counts, so the connection must outlive their use. Error texts are copied at once, since
 * the next call on the connection may replace them.
 */
#include "velto-engine/db/sqlite_connection.hpp"

#include <fmt/format.h>

#include <chrono>
#include <utility>

namespace velto_engine::db {

Error sqlite_error(int code, std::string_view message) {
    return Error(fmt::format("(code: {}) {}", code, message));
}

// SQLite leaves the handle null when it could not allocate one, so there is no connection to ask
// and the out-of-memory text is used.
Error sqlite_error(sqlite3* db) {
    if (db == nullptr) return sqlite_error(SQLITE_NOMEM, sqlite3_errstr(SQLITE_NOMEM));
    return sqlite_error(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
}

std::expected<SqliteConnection, Error> SqliteConnection::open(
    const std::filesystem::path& file, OpenMode mode, std::chrono::milliseconds busy_timeout) {
    // SQLite takes UTF-8 file names on every platform.
    const std::u8string utf8 = file.u8string();
    // Copies the bytes unchanged from char8_t to char, the type SQLite's interface takes.
    const std::string name(utf8.begin(), utf8.end());
    // NOMUTEX turns off SQLite's own lock on the connection, which is why two threads must not use
    // it at once.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (mode == OpenMode::create) flags |= SQLITE_OPEN_CREATE;
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
    // SQLite usually returns a handle even when opening fails, and it must still be closed; the
    // error is read from it before that happens.
    SqliteConnection connection(db);  // closes the handle on every path below
    if (rc != SQLITE_OK) return std::unexpected(sqlite_error(db));
    sqlite3_extended_result_codes(db, 1);
    // Makes a call that meets another connection's lock keep trying for this long before it fails
    // as busy.
    sqlite3_busy_timeout(db, static_cast<int>(busy_timeout.count()));
    return connection;
}

SqliteConnection::SqliteConnection(SqliteConnection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)) {}

// Closes the handle held so far before taking the new one; the self-check keeps an object from
// closing the handle it is about to keep.
SqliteConnection& SqliteConnection::operator=(SqliteConnection&& other) noexcept {
    if (this != &other) {
        if (db_ != nullptr) sqlite3_close_v2(db_);
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

// The v2 close puts off the real closing while statements are still unfinalized, instead of
// refusing.
SqliteConnection::~SqliteConnection() {
    if (db_ != nullptr) sqlite3_close_v2(db_);
}

// Stops at the first statement that fails. Earlier ones keep their effect unless the script runs
// inside a transaction that the caller rolls back.
Status SqliteConnection::exec_script(const std::string& sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
    if (rc == SQLITE_OK) return {};
    Error error = message != nullptr ? sqlite_error(sqlite3_extended_errcode(db_), message)
                                     : sqlite_error(db_);
    // SQLite allocated the message, so its own free must release it, after the text has been
    // copied into the error. Null is allowed.
    sqlite3_free(message);
    return std::unexpected(std::move(error));
}

// The length is passed along, so the text needs no terminating zero. Just the first statement is
// compiled; anything after it is ignored.
std::expected<SqliteStatement, Error> SqliteStatement::prepare(sqlite3* db, std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    SqliteStatement statement(db, stmt);
    if (rc != SQLITE_OK) return std::unexpected(sqlite_error(db));
    return statement;
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
    if (this != &other) {
        if (stmt_ != nullptr) sqlite3_finalize(stmt_);
        db_ = std::exchange(other.db_, nullptr);
        stmt_ = std::exchange(other.stmt_, nullptr);
    }
    return *this;
}

SqliteStatement::~SqliteStatement() {
    if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

// SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the view may end before step()
// runs.
Status SqliteStatement::bind_text(int index, std::string_view text) {
    if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                            SQLITE_UTF8) != SQLITE_OK)
        return std::unexpected(sqlite_error(db_));
    return {};
}

Status SqliteStatement::bind_int64(int index, std::int64_t value) {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK)
        return std::unexpected(sqlite_error(db_));
    return {};
}

Status SqliteStatement::bind_blob(int index, std::span<const std::uint8_t> bytes) {
    if (sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT) !=
        SQLITE_OK)
        return std::unexpected(sqlite_error(db_));
    return {};
}

// A busy database also lands in the default branch as an error, once the connection's timeout has
// run out.
std::expected<bool, Error> SqliteStatement::step() {
    switch (sqlite3_step(stmt_)) {
        case SQLITE_ROW:
            return true;
        case SQLITE_DONE:
            return false;
        default:
            return std::unexpected(sqlite_error(db_));
    }
}

// Finds the first column with exactly this name and checks the type of its value in the current
// row, so step() must have returned true. A NULL value has its own type and is therefore reported
// as a mismatch. The check comes before the read because SQLite's column readers would otherwise
// convert the value silently.
std::expected<int, Error> SqliteStatement::column_index(std::string_view name, int type) const {
    const int count = sqlite3_column_count(stmt_);
    for (int i = 0; i < count; ++i) {
        if (name != sqlite3_column_name(stmt_, i)) continue;
        if (sqlite3_column_type(stmt_, i) != type)
            return std::unexpected(
                sqlite_error(SQLITE_MISMATCH, fmt::format("column `{}` has another type", name)));
        return i;
    }
    return std::unexpected(sqlite_error(SQLITE_RANGE, fmt::format("no column `{}`", name)));
}

std::expected<std::string, Error> SqliteStatement::column_text(std::string_view name) const {
    auto i = column_index(name, SQLITE_TEXT);
    if (!i) return std::unexpected(std::move(i.error()));
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, *i));
    // Asked after the text call, so it counts the UTF-8 bytes just returned; using it also keeps
    // zero bytes inside the text.
    const int size = sqlite3_column_bytes(stmt_, *i);
    if (text == nullptr) return std::string();
    return std::string(text, static_cast<std::size_t>(size));
}

std::expected<std::int64_t, Error> SqliteStatement::column_int64(std::string_view name) const {
    auto i = column_index(name, SQLITE_INTEGER);
    if (!i) return std::unexpected(std::move(i.error()));
    return sqlite3_column_int64(stmt_, *i);
}

std::expected<std::vector<std::uint8_t>, Error> SqliteStatement::column_blob(
    std::string_view name) const {
    auto i = column_index(name, SQLITE_BLOB);
    if (!i) return std::unexpected(std::move(i.error()));
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, *i));
    const int size = sqlite3_column_bytes(stmt_, *i);
    // SQLite gives a null pointer for a blob of length zero, so this is an empty value and no
    // error.
    if (bytes == nullptr) return std::vector<std::uint8_t>();
    return std::vector<std::uint8_t>(bytes, bytes + size);
}

// The count belongs to the connection, not to this statement; read it before another write runs
// there.
std::int64_t SqliteStatement::changes() const {
    return sqlite3_changes64(db_);
}

}  // namespace velto_engine::db
