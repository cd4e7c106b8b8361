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
    const double* cosSin;  // FastPlan::cosSin: the cosine and sine of table index k at 2k and 2k + 1
    double Weight(int32_t n) const { return weights[n]; }
    double Cos(int32_t n) const { return cosSin[2 * static_cast<uint32_t>(phaseIndex[n])]; }
    double Sin(int32_t n) const { return cosSin[2 * static_cast<uint32_t>(phaseIndex[n]) + 1]; }
};

}  // namespace
}  // namespace mk
