#pragma once

namespace tarn::imaging {

// Instruction-set levels the hand-written kernels come in, lowest first.
enum class CpuLevel { Baseline, Ssse3, Avx2, Avx512 };

// Whether this processor runs code of that level.
bool cpuHas(CpuLevel level);

// The highest level this processor runs, found once.
CpuLevel bestCpuLevel();

}  // namespace tarn::imaging
