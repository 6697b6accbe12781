// store_test_folder.hpp -- a database folder of its own for one test, removed afterwards.
// Discovered tests run in parallel processes, so each name is random.
#pragma once

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace velto_engine::test {

class StoreTestFolder {
  public:
    StoreTestFolder() {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() /
                fmt::format("dravel-store-{:08x}{:08x}", random(), random());
        std::filesystem::create_directories(path_);
    }
    StoreTestFolder(const StoreTestFolder&) = delete;
    StoreTestFolder& operator=(const StoreTestFolder&) = delete;
    ~StoreTestFolder() {
        std::error_code ec;
        std::filesystem::permissions(database(), std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::filesystem::path database() const { return path_ / "velto_engine.sqlite3"; }

    [[nodiscard]] static std::string read_file(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The names of the entries directly in `folder`, in no particular order.
    [[nodiscard]] static std::vector<std::string> file_names(const std::filesystem::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        return names;
    }
    static void write_file(const std::filesystem::path& file, const std::string& text) {
        std::ofstream(file, std::ios::binary) << text;
    }

  private:
    std::filesystem::path path_;
};

}  // namespace velto_engine::test
