/* A consumer's smoke test of the installed companion library: the shared
 * defaults, and the voicing of a short made-up track (loud harmonic frames
 * between silent ones) is voiced exactly on the loud frames. */
#include <stdio.h>

#include "morvik_track.h"

#define FRAMES 60

int main(void) {
    int32_t level[FRAMES], harmonic[FRAMES], pitch[FRAMES];
    double confidence[FRAMES];
    uint8_t voiced[FRAMES];
    MKT_Defaults defaults;
    MKT_VoicingParam param;
    int32_t i, failures = 0;

    if (MKT_GetDefaults(&defaults) != MKT_OK || defaults.noteCount != 60) {
        printf("MKT_GetDefaults failed\n");
        return 1;
    }
    for (i = 0; i < FRAMES; ++i) {
        int loud = i >= 20 && i < 40;
        level[i] = loud ? 30000 : 0;
        harmonic[i] = loud ? 15000 : 0;
        pitch[i] = 5700;
    }
    param.sampleRate = 44100;
    param.frameStep = 441;
    param.threshold = defaults.voicingThreshold;
    if (MKT_ComputeVoicing(level, harmonic, pitch, FRAMES, 0, FRAMES, &param, confidence, voiced) != MKT_OK) {
        printf("MKT_ComputeVoicing failed\n");
        return 1;
    }
    for (i = 0; i < FRAMES; ++i) {
        if (voiced[i] != (i >= 20 && i < 40)) {
            printf("frame %d: voiced %d, confidence %.3f\n", (int)i, (int)voiced[i], confidence[i]);
            ++failures;
        }
    }
    if (failures == 0) printf("companion library ok\n");
    return failures != 0;
}
