// Where the eight-lane probe kernels find the weight, cosine and sine of
// sample n: the plan's interleaved triples, or the window cache's weights and
// phase indices. In an unnamed namespace on purpose: each kernel file, built
// with its own instruction set, gets its own internal copy, so the linker can
// never swap an AVX2 build of these for the baseline one.
#pragma once

#include <cstdint>

namespace mk {
namespace {

struct PlannedCoefs {
    const double* coef;
    double Weight(int32_t n) const { return coef[3 * n]; }
    double Cos(int32_t n) const { return coef[3 * n + 1]; }
    double Sin(int32_t n) const { return coef[3 * n + 2]; }
};

struct IndexedCoefs {
    const double* weights;
    const uint16_t* phaseIndex;
    const double* sineTable;
    double Weight(int32_t n) const { return weights[n]; }
    // CosineIndex of engine/formulas.h, which a kernel file cannot include.
    double Cos(int32_t n) const { return sineTable[(phaseIndex[n] + 256u) & 1023u]; }
    double Sin(int32_t n) const { return sineTable[phaseIndex[n]]; }
};

}  // namespace
}  // namespace mk
