/*
 * Holds the SQL text of two schema migrations as compile-time constants and hands them out as one
 * read-only list, each paired with its version, name and checksum. The migration runner orders and
 * compares them by those fields, so the list itself does no work.
 */
#include "velto-engine/db/embedded_migrations.hpp"

#include <array>

namespace velto_engine::db {
namespace {

// Lines end in \r\n here but in \n alone in the next script; an editor that unifies them changes
// the bytes the checksum stands for.
constexpr std::string_view KV_STORAGE_SQL =
    "CREATE TABLE IF NOT EXISTS kv_storage (\r\n"
    "    key TEXT PRIMARY KEY NOT NULL,\r\n"
    "    value TEXT NOT NULL\r\n"
    ");\r\n";

constexpr std::string_view CLIP_NODES_SQL =
    "-- macOS only: Clipboard nodes and virtual clipboard history tables\n"
    "-- Windows version does not need these tables (does not use database storage for clipboard)\n"
    "\n"
    "-- Create clip_nodes table (if not exists)\n"
    "CREATE TABLE IF NOT EXISTS clip_nodes (\n"
    "    id TEXT PRIMARY KEY NOT NULL,\n"
    "    saved_path TEXT UNIQUE NOT NULL\n"
    ");\n"
    "\n"
    "-- Create clipboards table (if not exists)\n"
    "CREATE TABLE IF NOT EXISTS clipboards (\n"
    "    id TEXT PRIMARY KEY NOT NULL,\n"
    "    history_size INTEGER NOT NULL,\n"
    "    history TEXT NOT NULL\n"
    ");\n"
    "\n"
    "-- Create indexes (if needed)\n"
    "CREATE INDEX IF NOT EXISTS idx_clip_nodes_id ON clip_nodes(id);\n"
    "CREATE INDEX IF NOT EXISTS idx_clipboards_id ON clipboards(id);\n"
    "\n";

// The runner compares checksum_hex with the database record and does not hash the SQL itself.
constexpr std::array<Migration, 2> MIGRATIONS{{
    {20220416022900, "kv storage", KV_STORAGE_SQL,
     "3724269640d9ae93694375fc094b3331e15b8dc7f094c9f6592556e34c349e8ac5ebb13120c6460edfde0a0baf01f"
     "113"},
    {20251122234712, "clip nodes tables", CLIP_NODES_SQL,
     "90a24a8c0c13ca12c23a74d577fd0d5818a94af6f36a4524fadcb3541fe7bf05b58aa1a6baf341db2e8e6004ac24b"
     "a7e"},
}};

}  // namespace

// The span views static storage, so it stays valid for the whole run.
std::span<const Migration> embedded_migrations() {
    return MIGRATIONS;
}

}  // namespace velto_engine::db
