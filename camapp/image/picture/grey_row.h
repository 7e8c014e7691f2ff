#pragma once
#include <cstdint>
#include <vector>

namespace tarn::app::grey {

// One row of 24-bit pixels (blue, green, red) to grey levels
// (306 R + 601 G + 117 B) / 1024, remainder dropped. Reads exactly 3 * width
// bytes and writes exactly width bytes.
using RowFn = void (*)(const std::uint8_t* bgr, std::uint8_t* out, int width);

struct RowKernel {
    const char* name;
    RowFn fn;
};

// Every kernel this processor can run, the plain one first.
std::vector<RowKernel> rowKernels();
// The fastest of them, chosen once.
RowFn bestRow();

}  // namespace tarn::app::grey
