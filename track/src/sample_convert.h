// The float conversion's paths (sample_convert.cpp). MKT_ConvertFloatSamples
// and MKT_ConvertDoubleSamples take the best the CPU has; the tests run
// each path on the same values.
#pragma once

#include <cstdint>

namespace mkt {

enum class ConvertPath {
    kBest,      // AVX2 where the CPU has it, else the baseline's
    kBaseline,  // SSE2 on x86, NEON on aarch64, else one by one
    kOneByOne,  // Pcm16FromFullScale on each sample
};

int32_t ConvertFloatSamplesBy(ConvertPath path, const float* in, int64_t count, int16_t* out);
int32_t ConvertDoubleSamplesBy(ConvertPath path, const double* in, int64_t count, int16_t* out);

// The AVX2 loops (sample_convert_avx2.cpp, built for AVX2; called only on a
// CPU that has it): each converts whole blocks of eight samples from the
// start and returns how many samples it did; the caller does the rest.
int64_t ConvertFloatBlocksAvx2(const float* in, int64_t count, int16_t* out);
int64_t ConvertDoubleBlocksAvx2(const double* in, int64_t count, int16_t* out);

}  // namespace mkt
