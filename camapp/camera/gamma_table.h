#pragma once
#include <array>
#include <cstdint>

namespace tarn::app {

// The built-in gamma table of "&Load Gamma &Table": entry x = floor(sqrt(255 x)).
class GammaTable {
public:
    static const std::array<uint8_t, 256>& builtIn();
};

}  // namespace tarn::app
