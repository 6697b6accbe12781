/*
 * Exercises the key-value store on real SQLite files: opening or creating the database, reading
 * and writing values, and behaviour when the file is foreign, locked, read-only or cannot be
 * created. open_store gives back a pool even when opening or migrating fails. It logs the problem,
 * and the kv calls then succeed or return the SQLite error, so the tests check both the log and
 * the calls. The last test covers the process-wide pool, which shared_init must set up before
 * sqlite_pool is used.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "velto-engine/db/embedded_migrations.hpp"
#include "velto-engine/db/schema_migrations.hpp"
#include "velto-engine/db/sqlite_manager.hpp"
#include "velto-engine/tests/store_test_folder.hpp"
#include "velto-lib/fatal/fatal.hpp"
#include "velto-lib/log/capture_logs.hpp"

namespace velto_engine::db {
namespace {

using test::StoreTestFolder;
using ::testing::Contains;
using velto_lib::log::CaptureLogs;
using velto_lib::log::Level;

// The log target under which open_store and shared_init report; messages from other targets are
// left out of the comparisons.
constexpr std::string_view TARGET = "velto_engine::db::sqlite_manager";

// Goes through u8string so that the text is UTF-8 on any platform, then copies the char8_t units
// into a plain string. The path follows "sqlite:" directly, without added slashes.
std::string url_of(const std::filesystem::path& file) {
    const std::u8string text = file.u8string();
    return "sqlite:" + std::string(text.begin(), text.end());
}

// Short waits, so a locked database fails fast instead of after the engine's five seconds.
constexpr PoolOptions QUICK{.max_connections = 8,
                            .acquire_timeout = std::chrono::milliseconds(200),
                            .busy_timeout = std::chrono::milliseconds(50)};

// A table name cannot be bound as a parameter, so it is joined into the SQL; callers pass fixed
// names. An unreadable count comes back as -1.
std::int64_t row_count(SqlitePool& pool, const std::string& table) {
    auto lease = pool.acquire();
    auto select = SqliteStatement::prepare(lease->get(), "SELECT count(*) AS n FROM " + table);
    EXPECT_TRUE(select.has_value()) << select.error().message;
    EXPECT_TRUE(select->step().value_or(false));
    return select->column_int64("n").value_or(-1);
}

TEST(KvStore, FirstStartCreatesTheFileWithItsSchemaAndReadsNothing) {
    StoreTestFolder folder;
    CaptureLogs logs(Level::trace);
    auto pool = open_store(folder.path(), QUICK);
    // The whole list is compared at trace level, so one more message from this target would fail
    // the test.
    EXPECT_EQ(logs.messages(TARGET),
              (std::vector<std::string>{
                  url_of(folder.database()) + " don't exists, start to create it...",
                  "Database migrations completed successfully"}));
    // Emptied so that the second opening is compared on its own messages only.
    logs.clear();
    EXPECT_TRUE(std::filesystem::exists(folder.database()));
    EXPECT_EQ(row_count(*pool, "_dravel_migrations"), 2);
    // A key that is not stored is a success holding no value, which callers can tell apart from a
    // failed read.
    auto missing = kv_get(*pool, "_general_settings");
    ASSERT_TRUE(missing.has_value()) << missing.error().message;
    EXPECT_FALSE(missing->has_value());

    auto again = open_store(folder.path(), QUICK);
    EXPECT_EQ(logs.messages(TARGET),
              (std::vector<std::string>{url_of(folder.database()) + " exists",
                                        "Database migrations completed successfully"}));
    EXPECT_EQ(row_count(*again, "_dravel_migrations"), 2);
    // open_store has already applied the embedded migrations, so running them by hand finds
    // nothing to do.
    auto rerun = run_migrations(*again, embedded_migrations());
    ASSERT_TRUE(rerun.has_value());
    EXPECT_TRUE(rerun->applied.empty());
}

TEST(KvStore, UpsertReplacesTheValueOfOneRowAndKeepsAnyTextIntact) {
    StoreTestFolder folder;
    auto pool = open_store(folder.path(), QUICK);
    // Quotes and SQL-looking text only ever travel as bound values.
    const std::string tricky = R"({"name":"O'Brien; DROP TABLE kv_storage; --","emoji":"🙂"})";
    ASSERT_EQ(kv_upsert(*pool, "k", "first"), (std::expected<bool, Error>(true)));
    // The result is true for a replacement just as for the insert before it.
    ASSERT_EQ(kv_upsert(*pool, "k", tricky), (std::expected<bool, Error>(true)));
    EXPECT_EQ(row_count(*pool, "kv_storage"), 1);
    EXPECT_EQ(kv_get(*pool, "k"), (std::expected<std::optional<std::string>, Error>(tricky)));
    // Joined into the query text, this key would match every row; as a bound value it is merely a
    // name that no row has.
    EXPECT_EQ(kv_get(*pool, "k' OR '1'='1"),
              (std::expected<std::optional<std::string>, Error>(std::nullopt)));
}

TEST(KvStore, ValueThatIsNoTextIsAnError) {
    StoreTestFolder folder;
    auto pool = open_store(folder.path(), QUICK);
    {
        // kv_upsert takes text, so the blob has to be put in with plain SQL. The block returns the
        // connection before the read.
        auto lease = pool->acquire();
        ASSERT_TRUE(lease->connection()
                        .exec_script("INSERT INTO kv_storage VALUES ('blob', x'00ff')")
                        .has_value());
    }
    auto read = kv_get(*pool, "blob");
    ASSERT_FALSE(read.has_value());
    // Code 20 is SQLite's type mismatch. A blob is reported as an error instead of being converted
    // to text or treated as a missing key.
    EXPECT_EQ(read.error().message, "(code: 20) column `value` has another type");
}

TEST(KvStore, MigrationRefusalLeavesTheStoreWorking) {
    StoreTestFolder folder;
    {
        // The first opening creates the schema, then a row is added for a version that the program
        // does not embed. The block closes this pool before the store is opened again.
        auto pool = open_store(folder.path(), QUICK);
        auto lease = pool->acquire();
        ASSERT_TRUE(lease->connection()
                        .exec_script("INSERT INTO _dravel_migrations (version, description, "
                                     "success, checksum, execution_time) VALUES "
                                     "(20300101000000, 'from a newer program', TRUE, x'00', 0)")
                        .has_value());
    }
    CaptureLogs logs(Level::error);
    auto pool = open_store(folder.path(), QUICK);
    EXPECT_EQ(logs.messages(TARGET),
              std::vector<std::string>{"migrate error -> migration 20300101000000 was applied "
                                       "earlier but is not embedded in this program"});
    // The refusal is only logged. The kv_storage table exists from the first opening, so reads and
    // writes go on working.
    ASSERT_TRUE(kv_upsert(*pool, "k", "v").has_value());
    EXPECT_EQ(kv_get(*pool, "k"), (std::expected<std::optional<std::string>, Error>("v")));
}

TEST(KvStore, FileThatIsNoDatabaseIsNeverWritten) {
    StoreTestFolder folder;
    const std::string text = "these are the user's notes, not a database\n";
    dravel_test::write_file(folder.database(), text);

    CaptureLogs logs(Level::error);
    auto pool = open_store(folder.path(), QUICK);
    // Code 26 means that the file's content is not an SQLite database. The existing file is
    // neither replaced nor recreated.
    EXPECT_EQ(logs.messages(TARGET),
              std::vector<std::string>{"open database error, the engine goes on without it -> "
                                       "(code: 26) file is not a database"});
    // The pool is there but has no usable database, so the call returns the same error that the
    // opening logged.
    auto read = kv_get(*pool, "_general_settings");
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().message, "(code: 26) file is not a database");
    EXPECT_FALSE(kv_upsert(*pool, "_general_settings", "{}").has_value());
    // Compared after the failed write as well, so neither opening nor writing may have touched the
    // text.
    EXPECT_EQ(dravel_test::read_file(folder.database()), text);
}

TEST(KvStore, MissingFolderGivesAnUnavailableStoreAndCreatesNothing) {
    StoreTestFolder folder;
    // SQLite creates a missing file but not missing folders, so creating the database fails first
    // and opening it fails next, each with code 14 and its own message.
    const auto missing = folder.path() / "no" / "such" / "folder";
    CaptureLogs logs(Level::error);
    auto pool = open_store(missing, QUICK);
    EXPECT_EQ(logs.messages(TARGET),
              (std::vector<std::string>{
                  "create database error -> (code: 14) unable to open database file",
                  "open database error, the engine goes on without it -> (code: 14) unable to "
                  "open database file"}));
    auto read = kv_get(*pool, "_general_settings");
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().message, "(code: 14) unable to open database file");
    EXPECT_FALSE(kv_upsert(*pool, "_general_settings", "{}").has_value());
    // Looks at the topmost missing folder, which would exist if any part of the path had been
    // created.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "no"));
}

TEST(KvStore, LockedDatabaseFailsEachCallUntilTheLockIsGone) {
    StoreTestFolder folder;
    {
        auto pool = open_store(folder.path(), QUICK);
        ASSERT_TRUE(kv_upsert(*pool, "k", "stored").has_value());
    }
    // A second connection plays another program. Its wait of 0 ms makes it fail at once instead of
    // waiting if the file is still in use.
    auto other =
        SqliteConnection::open(folder.database(), OpenMode::existing, std::chrono::milliseconds(0));
    ASSERT_TRUE(other.has_value());
    ASSERT_TRUE(other->exec_script("BEGIN EXCLUSIVE").has_value());

    // Opened while the lock is held. Calls give up after the 50 ms busy timeout of QUICK, and the
    // pool must remain usable afterwards.
    auto pool = open_store(folder.path(), QUICK);
    auto read = kv_get(*pool, "k");
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().message, "(code: 5) database is locked");
    EXPECT_FALSE(kv_upsert(*pool, "k", "overwritten").has_value());

    ASSERT_TRUE(other->exec_script("COMMIT").has_value());
    // The same pool recovers without being reopened, and the value shows that the refused upsert
    // did not get through.
    EXPECT_EQ(kv_get(*pool, "k"), (std::expected<std::optional<std::string>, Error>("stored")));
}

TEST(KvStore, ReadOnlyFileServesReadsAndRefusesWrites) {
    StoreTestFolder folder;
    {
        auto pool = open_store(folder.path(), QUICK);
        ASSERT_TRUE(kv_upsert(*pool, "k", "stored").has_value());
    }
    // Takes away the write permission of owner, group and others; `remove` leaves the other
    // permission bits as they are.
    std::filesystem::permissions(folder.database(),
                                 std::filesystem::perms::owner_write |
                                     std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
    // Opening for append changes no content, so it is a harmless probe of whether the permission
    // change has any effect for this user.
    if (std::ofstream(folder.database(), std::ios::app))
        GTEST_SKIP() << "this user may write read-only files (root), so the case cannot arise";

    auto pool = open_store(folder.path(), QUICK);
    EXPECT_EQ(kv_get(*pool, "k"), (std::expected<std::optional<std::string>, Error>("stored")));
    auto write = kv_upsert(*pool, "k", "overwritten");
    ASSERT_FALSE(write.has_value());
    // Code 8 is SQLite's read-only error. It arrives with the write, while the opening and the
    // read before it succeed.
    EXPECT_EQ(write.error().message, "(code: 8) attempt to write a readonly database");
}

TEST(KvStore, ConcurrentWritersOnTheirOwnConnectionsAllLand) {
    StoreTestFolder folder;
    // Uses the default options instead of QUICK: SQLite lets one connection write at a time, and a
    // 50 ms wait could run out while eight threads queue.
    auto pool = open_store(folder.path());
    std::vector<std::thread> writers;
    for (int i = 0; i < 8; ++i)
        writers.emplace_back([&pool, i] {
            // Each thread writes 0 to 4 in order under its own key. The 40 upserts therefore leave
            // 8 rows, each ending at "4".
            for (int n = 0; n < 5; ++n)
                ASSERT_TRUE(kv_upsert(*pool, fmt::format("key{}", i), fmt::format("{}", n)));
        });
    // Joined before the counts, and before the pool that the threads use by reference goes away.
    for (auto& w : writers) w.join();
    EXPECT_EQ(row_count(*pool, "kv_storage"), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(kv_get(*pool, fmt::format("key{}", i)),
                  (std::expected<std::optional<std::string>, Error>("4")));
}

// The process-wide slot. The death test re-runs this test alone in a fresh process, where no
// other test can have filled the slot; the fatal error ends that process.
TEST(SqliteManager, IsUsableOnlyAfterSharedInitWhichRunsOnce) {
    // This style starts the test program anew for the death check instead of only forking it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            try {
                (void)sqlite_pool();
            } catch (const velto_lib::FatalError& e) {
                // EXPECT_DEATH matches its pattern against stderr and needs the process to end. An
                // exception leaving the statement would not count as a death, so the message is
                // printed and the process aborted.
                std::fputs(e.what(), stderr);
                std::abort();
            }
        },
        "shared_init\\(\\) should be run first");

    StoreTestFolder folder;
    shared_init(folder.path());
    ASSERT_TRUE(kv_upsert(sqlite_pool(), "k", "v").has_value());
    // Capturing starts after the first shared_init, so the message found can only come from the
    // second call.
    CaptureLogs logs(Level::debug);
    shared_init(folder.path());
    EXPECT_THAT(logs.messages(TARGET), Contains("SqliteManager already initialized, skipping"));
}

}  // namespace
}  // namespace velto_engine::db
