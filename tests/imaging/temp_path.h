/*
 * mkdtemp fills in the six X's and creates the folder. If it fails, dir_ stays empty, ok() is
 * false and file() returns the bare name.
 */
#pragma once
// A file name in a private temporary folder, removed with the object.
#include <unistd.h>
#include <filesystem>
#include <string>

namespace tarn::imaging::test {

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarn_imaging_XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        // remove_all takes the folder and everything in it; errors go into ec and are ignored.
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

}  // namespace tarn::imaging::test
