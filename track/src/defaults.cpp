// The analysis defaults and limits every client shares, and the library's
// version.
#include "morvik_track.h"

#include "run_limits.h"
#include "voicing_rule.h"

extern "C" {

MKT_API int32_t MKT_CALL MKT_GetVersion(void) { return MKT_VERSION_NUMBER; }

MKT_API int32_t MKT_CALL MKT_GetDefaults(MKT_Defaults* defaults) {
    if (defaults == nullptr) return MKT_ERR_ARGUMENT;
    MKT_Defaults d;
    d.hopSeconds = 0.010;
    d.refFreq = 440.0;
    d.voicingThreshold = mkt::kDefaultVoicingThreshold;
    d.lowestNote = 36;  // C2, 65.4 Hz
    d.noteCount = 60;   // five octaves, up to B6
    d.binsPerNote = 1;
    d.levelWindow = 100;
    d.channelMode = 0;
    d.reserved = 0;
    *defaults = d;
    return MKT_OK;
}

MKT_API int32_t MKT_CALL MKT_GetLimits(MKT_Limits* limits) {
    if (limits == nullptr) return MKT_ERR_ARGUMENT;
    MKT_Limits l;
    // Every tuning of A4 in use, with room on both sides.
    l.refFreqMin = 200.0;
    l.refFreqMax = 1000.0;
    // A longer level window makes every frame scan that much sound.
    l.levelWindowMaxSeconds = 1.0;
    *limits = l;
    return MKT_OK;
}

MKT_API int32_t MKT_CALL MKT_GetGridLimits(MKT_GridLimits* limits) {
    if (limits == nullptr) return MKT_ERR_ARGUMENT;
    MKT_GridLimits l;
    // A frame a minute is as sparse as any use needs; in samples, that at
    // the highest rate a client reads (1 MHz), whatever the file's rate.
    l.hopMaxSeconds = 60.0;
    l.hopMaxSamples = 60000000.0;
    // The MIDI note numbers, and a grid of at most their count.
    l.lowestNoteMin = 0;
    l.lowestNoteMax = 127;
    l.noteCountMin = 1;
    l.noteCountMax = 128;
    *limits = l;
    return MKT_OK;
}

MKT_API int32_t MKT_CALL MKT_GetRunLimits(MKT_RunLimits* limits) {
    if (limits == nullptr) return MKT_ERR_ARGUMENT;
    MKT_RunLimits l;
    l.timeMaxSeconds = mkt::kTimeMaxSeconds;
    l.threadsMax = mkt::kThreadsMax;
    l.batchFramesMax = mkt::kBatchFramesMax;
    l.blockChannelsMax = mkt::kBlockChannelsMax;
    l.reserved = 0;
    *limits = l;
    return MKT_OK;
}

}  // extern "C"
