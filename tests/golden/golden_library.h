// The library linked into a Linux test program, seen through the golden
// vectors' function-pointer table (records as int32 arrays).
#pragma once

#include "golden_vectors.h"
#include "morvik.h"

namespace mktest {

inline int32_t GoldenAnalyzeEx(const void* wave, uint16_t* spectrum, int32_t* pitch, int32_t* level,
                               int32_t* harmonic, int32_t* record, double refFreq) {
    return MK_AnalyzeWaveDataEx(wave, spectrum, pitch, level, harmonic,
                                reinterpret_cast<MK_WaveParamEx*>(record), refFreq);
}

inline int32_t GoldenAnalyze(const void* wave, uint16_t* spectrum, int32_t* pitch, int32_t* level,
                             const int32_t* record, double refFreq) {
    return MK_AnalyzeWaveData(wave, spectrum, pitch, level, reinterpret_cast<const MK_WaveParam*>(record),
                              refFreq);
}

inline GvLibrary LinkedLibrary() {
    return GvLibrary{GoldenAnalyzeEx, GoldenAnalyze, MK_GetDllVer, MK_Cent2Freq,
                     MK_Nnum2Freq,    MK_Freq2Cent,  MK_Freq2Nnum};
}

}  // namespace mktest
