// embedded_migrations.hpp -- the schema of velto_engine.sqlite3, as migrations applied in
// ascending version order. Any thread (constant data).
#pragma once

#include <span>

#include "velto-engine/db/schema_migrations.hpp"

namespace velto_engine::db {

// 20220416022900 "kv storage" creates kv_storage; 20251122234712 "clip nodes tables" creates
// clip_nodes and clipboards, which this program never uses. The SQL texts are kept byte for byte
// (line endings included): their checksums are recorded in every user's database.
[[nodiscard]] std::span<const Migration> embedded_migrations();

}  // namespace velto_engine::db
