// Entry points of the voicing section: argument checks, then the rule.
#include <cmath>

#include "morvik_track.h"
#include "live_voicing.h"
#include "melody_octave.h"
#include "voicing_rule.h"

namespace {

bool ParamIsValid(const MKT_VoicingParam* param) {
    return param != nullptr && param->sampleRate > 0 && param->frameStep > 0 &&
           param->threshold >= 0.0 && param->threshold <= 1.0;  // also refuses NaN
}

// The checks of MKT_ComputeVoicing and MKT_ComputeLiveVoicing.
bool ArgumentsAreValid(const int32_t* level, const int32_t* harmonic, const int32_t* pitch, int32_t frameCount,
                       int32_t firstFrame, int32_t outCount, const MKT_VoicingParam* param) {
    // Empty arrays may be null (as an empty std::vector's data()).
    const bool inputsNull = level == nullptr || harmonic == nullptr || pitch == nullptr;
    if (!ParamIsValid(param) || (inputsNull && frameCount != 0)) return false;
    // In 64 bits: firstFrame + outCount cannot wrap.
    return frameCount >= 0 && firstFrame >= 0 && outCount >= 0 &&
           static_cast<int64_t>(firstFrame) + outCount <= frameCount;
}

}  // namespace

extern "C" {

MKT_API int32_t MKT_CALL MKT_GetVoicingContext(const MKT_VoicingParam* param, int32_t* framesBefore,
                                               int32_t* framesAfter) {
    if (param == nullptr || param->sampleRate <= 0 || param->frameStep <= 0) return MKT_ERR_ARGUMENT;
    // ReachFor limits every reach to INT32_MAX / 8 (five of them here) and
    // MelodyReachFor its three to INT32_MAX / 32, so the sums fit. Before:
    // also the melody rule's reach, whose pitch the clients hand in.
    const int32_t context = static_cast<int32_t>(mkt::ContextFrames(mkt::ReachFor(param->sampleRate, param->frameStep)));
    const int32_t melody = mkt::MelodyContextFrames(mkt::MelodyReachFor(param->sampleRate, param->frameStep));
    if (framesBefore) *framesBefore = context + melody;
    if (framesAfter) *framesAfter = context;
    return MKT_OK;
}

MKT_API int32_t MKT_CALL MKT_ComputeVoicing(const int32_t* level, const int32_t* harmonic, const int32_t* pitch,
                                            int32_t frameCount, int32_t firstFrame, int32_t outCount,
                                            const MKT_VoicingParam* param, double* confidence, uint8_t* voiced) {
    if (!ArgumentsAreValid(level, harmonic, pitch, frameCount, firstFrame, outCount, param)) return MKT_ERR_ARGUMENT;
    return mkt::ComputeVoicing(level, harmonic, pitch, frameCount, firstFrame, outCount, *param, confidence,
                               voiced);
}

MKT_API int32_t MKT_CALL MKT_GetLiveVoicingContext(const MKT_VoicingParam* param, int32_t* framesBefore,
                                                   int32_t* framesAfter) {
    if (param == nullptr || param->sampleRate <= 0 || param->frameStep <= 0) return MKT_ERR_ARGUMENT;
    // ReachFor limits every reach to INT32_MAX / 8 (seven of them before a
    // frame) and MelodyReachFor its three to INT32_MAX / 32, so the sums fit.
    const mkt::VoicingReach reach = mkt::ReachFor(param->sampleRate, param->frameStep);
    const int32_t melody = mkt::MelodyContextFrames(mkt::MelodyReachFor(param->sampleRate, param->frameStep));
    if (framesBefore) *framesBefore = static_cast<int32_t>(mkt::LiveBeforeFrames(reach)) + melody;
    if (framesAfter) *framesAfter = static_cast<int32_t>(mkt::LiveAheadFrames(reach));
    return MKT_OK;
}

MKT_API int32_t MKT_CALL MKT_ComputeLiveVoicing(const int32_t* level, const int32_t* harmonic, const int32_t* pitch,
                                                int32_t frameCount, int32_t firstFrame, int32_t outCount,
                                                const MKT_VoicingParam* param, double* confidence,
                                                uint8_t* voiced) {
    if (!ArgumentsAreValid(level, harmonic, pitch, frameCount, firstFrame, outCount, param)) return MKT_ERR_ARGUMENT;
    return mkt::ComputeLiveVoicing(level, harmonic, pitch, frameCount, firstFrame, outCount, *param, confidence,
                                   voiced);
}

}  // extern "C"
