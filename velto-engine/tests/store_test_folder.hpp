// store_test_folder.hpp -- a database folder of its own for one test, removed afterwards.
#pragma once

#include <filesystem>

#include "test-support/scratch_folder.hpp"

namespace velto_engine::test {

class StoreTestFolder : public dravel_test::ScratchFolder {
  public:
    StoreTestFolder() : ScratchFolder("dravel-store") {}

    [[nodiscard]] std::filesystem::path database() const { return path() / "velto_engine.sqlite3"; }
};

}  // namespace velto_engine::test
