#pragma once
// Small pictures written out by hand, a private temporary folder, and
// ImageMagick's command-line tools as an independent reader of our files.
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>

#include "image/picture/picture.h"

namespace tarn::app::test {

// A 24-bit picture from rows of {r, g, b} pixels.
inline Picture rgbPicture(int w, int h, std::initializer_list<std::array<int, 3>> pixels) {
    Picture p(w, h, 24);
    int i = 0;
    for (const auto& c : pixels) {
        std::uint8_t* d = p.row(i / w) + (i % w) * 3;
        d[0] = std::uint8_t(c[2]);
        d[1] = std::uint8_t(c[1]);
        d[2] = std::uint8_t(c[0]);
        ++i;
    }
    return p;
}

inline std::array<int, 3> rgbAt(const Picture& p, int x, int y) {
    const Rgba c = p.pixelAt(x, y);
    return {c.red, c.green, c.blue};
}

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarn_image_XXXXXX").string();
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

private:
    std::filesystem::path dir_;
};

// Runs a shell command; its standard output, or false when it could not start.
inline bool runTool(const std::string& command, std::string& output) {
    struct Closer {
        void operator()(std::FILE* f) const { pclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> pipe(popen((command + " 2>/dev/null").c_str(), "r"));
    if (!pipe) return false;
    output.clear();
    std::array<char, 256> buf{};
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe.get())) > 0) output.append(buf.data(), n);
    return true;
}

inline std::string tool(const std::string& command) {
    std::string out;
    runTool(command, out);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

}  // namespace tarn::app::test
