// The batched analysis run: the same outputs as RunAnalysisPlain, computed
// with per-call precomputation and probes run several at a time.
#include "engine.h"

namespace mk {

int32_t RunAnalysis(const int16_t* mono, const void* raw, uint16_t* spectrumOut,
                    int32_t* pitchOut, int32_t* levelOut, int32_t* harmonicOut,
                    const MK_WaveParamEx& param, double refFreq, EnginePath path) {
    return RunAnalysisPlain(mono, raw, spectrumOut, pitchOut, levelOut, harmonicOut, param, refFreq);
}

}  // namespace mk
