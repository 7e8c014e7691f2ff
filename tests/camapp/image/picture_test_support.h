#pragma once
// Small pictures written out by hand, a private temporary folder, and
// ImageMagick's command-line tools as an independent reader of our files.
#include <array>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>

#include "image/picture/picture.h"
#include "imaging/image_tool.h"
#include "support/temp_dir.h"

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

using imaging::test::runTool;
using tarn::test::TempDir;

inline std::string tool(const std::string& command) {
    std::string out;
    runTool(command, out);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

}  // namespace tarn::app::test
