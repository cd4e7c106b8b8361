// The analysis entry point on a chosen path, for the tests and benchmarks
// that compare the plain and the fast run through the whole interface.
#pragma once

#include <cstdint>

#include "engine/engine.h"
#include "morvik.h"

namespace mk {

// MK_AnalyzeWaveDataEx on the given path (analyze.cpp): the same defaults,
// checks, fold to mono and result codes.
int32_t AnalyzeWaveDataExOn(EnginePath path, const void* wave, uint16_t* spectrum, int32_t* pitch,
                            int32_t* level, int32_t* harmonic, MK_WaveParamEx* param, double refFreq);

}  // namespace mk
