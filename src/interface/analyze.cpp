// The analysis entry points: defaults, argument checks in their documented
// order, the spectrum size check, the fold to mono (the only buffer this
// layer owns), and the version.
#include <cmath>

#include "engine/alloc.h"
#include "engine/engine.h"
#include "engine/formulas.h"
#include "interface/analyze.h"
#include "interface/fold_to_mono.h"

namespace {

bool ArgumentsValid(const void* wave, const MK_WaveParamEx& p, double refFreq) {
    if (wave == nullptr) return false;
    // !(refFreq > 0) also rejects NaN; infinity is rejected as well, since it
    // makes every frequency of the analysis meaningless.
    if (!(refFreq > 0.0) || std::isinf(refFreq)) return false;
    if (p.sampleCount <= 0) return false;
    if (p.sampleRate <= 0) return false;
    if (p.bitsPerSample != 8 && p.bitsPerSample != 16) return false;
    if (p.channels != 1 && p.channels != 2) return false;
    if (p.noteCount <= 0) return false;
    if (p.binsPerNote < 1 || p.binsPerNote > 20) return false;
    return true;
}

}  // namespace

namespace mk {

int32_t AnalyzeWaveDataExOn(EnginePath path, const void* wave, uint16_t* spectrum, int32_t* pitch,
                            int32_t* level, int32_t* harmonic, MK_WaveParamEx* param, double refFreq) {
    if (param == nullptr) return MK_ERR_ARGUMENT;
    if (param->frameCount == 0) {  // the default frame is written before any check
        param->frameStart = param->sampleCount / 2;
        param->frameStep = 0;
        param->frameCount = 1;
    }
    // Work on a copy: the engine then sees one consistent record even if the
    // caller's is shared.
    const MK_WaveParamEx checked = *param;
    if (!ArgumentsValid(wave, checked, refFreq)) return MK_ERR_ARGUMENT;
    // The spectrum size is checked whether or not the spectrum is wanted; a
    // call that wants no output at all is then done, without any work or
    // memory (it used to fold the signal and run the whole analysis).
    if (mk::SpectrumSize(checked) < 0) return MK_ERR_MEMORY;
    if (spectrum == nullptr && pitch == nullptr && level == nullptr && harmonic == nullptr) return MK_OK;

    if (mk::UsableInPlace(wave, checked)) {
        return mk::RunAnalysis(static_cast<const int16_t*>(wave), wave, spectrum, pitch, level, harmonic,
                               checked, refFreq, path);
    }
    mk::Buffer<int16_t> mono;
    // FoldToMono writes every sample: no zero fill first.
    if (!mk::AllocUnfilledBuffer(mono, static_cast<size_t>(checked.sampleCount))) return MK_ERR_MEMORY;
    mk::FoldToMono(wave, checked, mono.get());
    return mk::RunAnalysis(mono.get(), wave, spectrum, pitch, level, harmonic, checked, refFreq, path);
}

}  // namespace mk

extern "C" {

MK_API int32_t MK_CALL MK_AnalyzeWaveDataEx(const void* wave, uint16_t* spectrum, int32_t* pitch,
                                            int32_t* level, int32_t* harmonic, MK_WaveParamEx* param,
                                            double refFreq) {
    return mk::AnalyzeWaveDataExOn(mk::EnginePath::kFast, wave, spectrum, pitch, level, harmonic, param,
                                   refFreq);
}

MK_API int32_t MK_CALL MK_AnalyzeWaveData(const void* wave, uint16_t* spectrum, int32_t* pitch,
                                          int32_t* level, const MK_WaveParam* param, double refFreq) {
    if (param == nullptr) return MK_ERR_ARGUMENT;
    MK_WaveParamEx ex;
    ex.sampleCount = param->sampleCount;
    ex.sampleRate = param->sampleRate;
    ex.bitsPerSample = param->bitsPerSample;
    ex.channels = param->channels;
    ex.lowestNote = param->lowestNote;
    ex.noteCount = param->noteCount;
    ex.binsPerNote = param->binsPerNote;
    ex.levelWindow = param->levelWindow;
    ex.channelMode = param->channelMode;
    ex.frameStart = param->sampleCount / 2;
    ex.frameStep = 0;
    ex.frameCount = 1;
    return MK_AnalyzeWaveDataEx(wave, spectrum, pitch, level, nullptr, &ex, refFreq);
}

MK_API int32_t MK_CALL MK_GetDllVer(void) { return MK_VERSION_NUMBER; }

}  // extern "C"
