#pragma once
// A private temporary folder, removed with everything in it when the
// object goes.
#include <unistd.h>

#include <filesystem>
#include <string>

namespace tarn::test {

class TempDir {
public:
    // base: where the folder goes (default: the temporary folder)
    explicit TempDir(std::filesystem::path base = std::filesystem::temp_directory_path()) {
        std::string pattern = (base / "tarn_test_XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const { return (dir_ / name).string(); }
    std::string path() const { return dir_.string(); }
    bool ok() const { return !dir_.empty(); }

private:
    std::filesystem::path dir_;
};

}  // namespace tarn::test
