/*
 * Runs the schema migrator against real SQLite files in a folder of the test's own. Each test
 * starts from an empty database, hands run_migrations a list of embedded or made-up migrations,
 * and then compares the returned versions or error with the rows of the _dravel_migrations table
 * and the tables that exist. Covered are order, repeated runs, rollback after a failure, refusal
 * because of earlier records, and telling a concurrent run's record from other conflicts.
 */
#include "velto-engine/db/schema_migrations.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velto-engine/db/embedded_migrations.hpp"
#include "velto-engine/db/sqlite_manager.hpp"
#include "velto-engine/tests/store_test_folder.hpp"

namespace velto_engine::db {
namespace {

using test::StoreTestFolder;

// One row of the bookkeeping table. Only the checksum's length is kept, which is enough to tell
// whether the hex text was stored as bytes: "01" gives 1.
struct RecordedRow {
    std::int64_t version;
    std::string description;
    bool success;
    std::size_t checksum_size;
    friend bool operator==(const RecordedRow&, const RecordedRow&) = default;
};
void PrintTo(const RecordedRow& r, std::ostream* os) {
    *os << r.version << " " << r.description << " success=" << r.success
        << " checksum=" << r.checksum_size << "B";
}

// Reads the bookkeeping rows in version order. The statement is declared after the lease, so it is
// finalized before the connection goes back to the pool.
std::vector<RecordedRow> recorded(SqlitePool& pool) {
    auto lease = pool.acquire();
    EXPECT_TRUE(lease.has_value());
    auto select = SqliteStatement::prepare(
        lease->get(),
        "SELECT version, description, success, checksum FROM _dravel_migrations ORDER BY version");
    EXPECT_TRUE(select.has_value()) << select.error().message;
    std::vector<RecordedRow> rows;
    // A step that fails ends the loop just as the last row does.
    while (select->step().value_or(false)) {
        rows.push_back({*select->column_int64("version"), *select->column_text("description"),
                        *select->column_int64("success") != 0,
                        select->column_blob("checksum")->size()});
    }
    return rows;
}

// SQLite lists its tables in sqlite_master, so a row coming back means that the table exists.
bool table_exists(SqlitePool& pool, const std::string& name) {
    auto lease = pool.acquire();
    auto select = SqliteStatement::prepare(
        lease->get(), "SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?1");
    EXPECT_TRUE(select->bind_text(1, name).has_value());
    return select->step().value_or(false);
}

// ASSERT_TRUE leaves only this helper on failure; the calling test carries on.
void exec(SqlitePool& pool, const std::string& sql) {
    auto lease = pool.acquire();
    auto done = lease->connection().exec_script(sql);
    ASSERT_TRUE(done.has_value()) << done.error().message;
}

class SchemaMigrator : public ::testing::Test {
  protected:
    // The first connection creates the file and the pool then opens it. No migration has run yet,
    // so not even the bookkeeping table is there.
    std::shared_ptr<SqlitePool> create_empty() {
        auto created = SqliteConnection::open(folder.database(), OpenMode::create,
                                              std::chrono::milliseconds(100));
        EXPECT_TRUE(created.has_value());
        auto pool = SqlitePool::open(folder.database());
        EXPECT_TRUE(pool.has_value());
        return *pool;
    }
    StoreTestFolder folder;
};

// The two scripts have different line endings, CRLF in the first and LF in the second. An editor
// or checkout that normalises them would change the text and fail the size checks.
TEST(EmbeddedMigrations, KeepTheirSqlByteForByte) {
    const auto migrations = embedded_migrations();
    ASSERT_EQ(migrations.size(), 2u);
    EXPECT_EQ(migrations[0].version, 20220416022900);
    EXPECT_EQ(migrations[0].description, "kv storage");
    EXPECT_EQ(migrations[0].sql.size(), 106u);
    // The 41 bytes are 39 visible characters and blanks plus the CR and LF.
    EXPECT_EQ(migrations[0].sql.substr(0, 41), "CREATE TABLE IF NOT EXISTS kv_storage (\r\n");
    EXPECT_EQ(migrations[1].version, 20251122234712);
    EXPECT_EQ(migrations[1].description, "clip nodes tables");
    EXPECT_EQ(migrations[1].sql.size(), 659u);
    EXPECT_TRUE(migrations[1].sql.ends_with("ON clipboards(id);\n\n"));
    EXPECT_EQ(migrations[1].sql.find('\r'), std::string_view::npos);
}

TEST_F(SchemaMigrator, FirstRunAppliesBothAndRecordsThemSecondRunAppliesNone) {
    auto pool = create_empty();
    auto first = run_migrations(*pool, embedded_migrations());
    ASSERT_TRUE(first.has_value()) << first.error().message;
    EXPECT_EQ(first->applied, (std::vector<std::int64_t>{20220416022900, 20251122234712}));
    // Both embedded checksums are 48 bytes long once stored.
    EXPECT_EQ(recorded(*pool), (std::vector<RecordedRow>{
                                   {20220416022900, "kv storage", true, 48},
                                   {20251122234712, "clip nodes tables", true, 48},
                               }));
    for (const char* table : {"kv_storage", "clip_nodes", "clipboards"})
        EXPECT_TRUE(table_exists(*pool, table)) << table;

    auto second = run_migrations(*pool, embedded_migrations());
    ASSERT_TRUE(second.has_value()) << second.error().message;
    EXPECT_TRUE(second->applied.empty());
    EXPECT_EQ(recorded(*pool).size(), 2u);
}

TEST_F(SchemaMigrator, AppliesInVersionOrderWhateverTheListOrder) {
    auto pool = create_empty();
    // Migration 2 inserts into the table that migration 1 creates, so running them in list order
    // would fail with a missing table.
    const Migration out_of_order[] = {
        {2, "second", "INSERT INTO t VALUES ('two');", "00"},
        {1, "first", "CREATE TABLE t (v TEXT);", "00"},
    };
    auto run = run_migrations(*pool, out_of_order);
    ASSERT_TRUE(run.has_value()) << run.error().message;
    EXPECT_EQ(run->applied, (std::vector<std::int64_t>{1, 2}));
}

TEST_F(SchemaMigrator, FailingMigrationIsRolledBackWholeAndTriedAgainNextRun) {
    auto pool = create_empty();
    // The first statement of migration 2 succeeds and only the second fails, so a table `two` left
    // behind would reveal a partial rollback.
    const Migration broken[] = {
        {1, "one", "CREATE TABLE one (v TEXT);", "01"},
        {2, "two", "CREATE TABLE two (v TEXT); INSERT INTO nowhere VALUES (1);", "02"},
    };
    auto run = run_migrations(*pool, broken);
    ASSERT_FALSE(run.has_value());
    EXPECT_EQ(run.error().message, "migration 2 failed: (code: 1) no such table: nowhere");
    EXPECT_TRUE(table_exists(*pool, "one"));
    EXPECT_FALSE(table_exists(*pool, "two")) << "the failed migration's own changes stay behind";
    // Migration 1 is committed on its own and survives the failure of its successor. Migration 2
    // leaves no row, not even one with success = FALSE, which would make the next run refuse.
    EXPECT_EQ(recorded(*pool), (std::vector<RecordedRow>{{1, "one", true, 1}}));

    // The corrected script keeps version 2 and checksum "02". Nothing was recorded for that
    // version, so there is nothing to compare it with, and migration 1 is skipped as already
    // applied.
    const Migration fixed[] = {broken[0], {2, "two", "CREATE TABLE two (v TEXT);", "02"}};
    auto again = run_migrations(*pool, fixed);
    ASSERT_TRUE(again.has_value()) << again.error().message;
    EXPECT_EQ(again->applied, (std::vector<std::int64_t>{2}));
}

struct RefusalCase {
    std::string name;
    std::string bookkeeping;  // rows put in before the run
    std::string error;
};
void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class SchemaMigratorRefuses : public SchemaMigrator,
                              public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SchemaMigratorRefuses, AndAppliesNothing) {
    auto pool = create_empty();
    // A run with an empty list creates just the bookkeeping table, which the rows inserted next
    // need.
    ASSERT_TRUE(run_migrations(*pool, std::span<const Migration>()).has_value());
    exec(*pool, GetParam().bookkeeping);
    const Migration list[] = {
        {1, "one", "CREATE TABLE one (v TEXT);", "01"},
        {2, "two", "CREATE TABLE two (v TEXT);", "02"},
    };
    auto run = run_migrations(*pool, list);
    ASSERT_FALSE(run.has_value());
    EXPECT_EQ(run.error().message, GetParam().error);
    // Version 2 is unrecorded in each case, so its table would exist had the run gone on past the
    // refusal.
    EXPECT_FALSE(table_exists(*pool, "two"));
}

// Each case breaks one condition. The earlier failure carries the matching checksum x'01', so only
// its success flag causes the refusal; version 7 is in no list entry; and x'ff' disagrees with the
// "01" given for version 1.
INSTANTIATE_TEST_SUITE_P(
    Bookkeeping, SchemaMigratorRefuses,
    ::testing::Values(
        RefusalCase{"earlier_failure",
                    "INSERT INTO _dravel_migrations (version, description, success, checksum, "
                    "execution_time) VALUES (1, 'one', FALSE, x'01', 0)",
                    "migration 1 failed earlier and may be partly applied; the database must be "
                    "repaired before migrations can run"},
        RefusalCase{"recorded_version_not_embedded",
                    "INSERT INTO _dravel_migrations (version, description, success, checksum, "
                    "execution_time) VALUES (7, 'gone', TRUE, x'07', 0)",
                    "migration 7 was applied earlier but is not embedded in this program"},
        RefusalCase{"checksum_differs",
                    "INSERT INTO _dravel_migrations (version, description, success, checksum, "
                    "execution_time) VALUES (1, 'one', TRUE, x'ff', 0)",
                    "migration 1 was applied earlier with another checksum"}),
    [](const auto& info) { return info.param.name; });

// Another run recording the same version first shows up as SQLite's UNIQUE failure on the
// bookkeeping's version column; a migration here records itself to bring that about.
TEST_F(SchemaMigrator, VersionRecordedMeanwhileIsRecognisedAndOtherConflictsAreNot) {
    auto pool = create_empty();
    // The script adds the row for version 1, and the migrator's own insert of that row then hits
    // the UNIQUE constraint.
    const Migration records_itself[] = {
        {1, "one",
         "INSERT INTO _dravel_migrations (version, description, success, checksum, "
         "execution_time) VALUES (1, 'one', TRUE, x'01', 0);",
         "01"},
    };
    auto raced = run_migrations(*pool, records_itself);
    ASSERT_FALSE(raced.has_value());
    EXPECT_TRUE(is_version_already_recorded(raced.error())) << raced.error().message;

    // This is a UNIQUE failure too, but on u.v. The list has no version 1, so the run gets as far
    // as migration 2 only because the row from the first run was rolled back; otherwise it would
    // be refused as not embedded.
    const Migration own_conflict[] = {
        {2, "two", "CREATE TABLE u (v TEXT UNIQUE); INSERT INTO u VALUES ('a'), ('a');", "02"},
    };
    auto failed = run_migrations(*pool, own_conflict);
    ASSERT_FALSE(failed.has_value());
    EXPECT_NE(failed.error().message.find("UNIQUE constraint failed: u.v"), std::string::npos);
    EXPECT_FALSE(is_version_already_recorded(failed.error()));
}

}  // namespace
}  // namespace velto_engine::db
