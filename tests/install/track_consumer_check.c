/* A consumer's smoke test of the installed companion library, linked with
 * the companion alone: the shared defaults; the voicing of a short made-up
 * track (loud harmonic frames between silent ones) is voiced exactly on the
 * loud frames; and a stream, which calls the core, gives 6904 cents for a
 * triangle wave of exactly 441 Hz (a period of 100 samples at 44100 Hz, made
 * without libm) in every frame, as the core's own consumer check. */
#include <stdio.h>
#include <string.h>

#include "morvik_track.h"

#define FRAMES 60
#define RATE 44100
#define COUNT 22050
#define STREAM_FRAMES 4

static int32_t CheckStream(void) {
    static int16_t samples[COUNT];
    int32_t pitch[STREAM_FRAMES], level[STREAM_FRAMES], harmonic[STREAM_FRAMES];
    MKT_StreamParam param;
    MKT_StreamFrames out;
    MKT_Stream *stream = NULL;
    int32_t i, result, handed = 0, failures = 0;

    for (i = 0; i < COUNT; ++i) {
        int32_t phase = i % 100; /* 0..99 */
        int32_t tri = phase < 50 ? phase * 2 - 50 : 150 - phase * 2; /* -50..50 */
        samples[i] = (int16_t)(tri * 400);
    }
    memset(&param, 0, sizeof param);
    param.firstCentre = 4410;
    param.frameCount = STREAM_FRAMES;
    param.refFreq = 440.0;
    param.sampleRate = RATE;
    param.bitsPerSample = 16;
    param.channels = 1;
    param.lowestNote = 45;
    param.noteCount = 48;
    param.binsPerNote = 1;
    param.frameStep = 4410;
    if (MKT_CreateStream(&param, &stream) != MKT_OK) {
        printf("MKT_CreateStream failed\n");
        return 1;
    }
    memset(&out, 0, sizeof out);
    out.pitch = pitch;
    out.level = level;
    out.harmonic = harmonic;
    out.capacity = STREAM_FRAMES;
    result = MKT_FeedStream(stream, samples, COUNT, &out);
    handed = out.written;
    if (result == MKT_OK && handed < STREAM_FRAMES) {
        out.pitch = pitch + handed;
        out.level = level + handed;
        out.harmonic = harmonic + handed;
        out.capacity = STREAM_FRAMES - handed;
        result = MKT_FinishStream(stream, &out);
        handed += out.written;
    }
    MKT_DestroyStream(stream);
    if (result != MKT_OK || handed != STREAM_FRAMES) {
        printf("the stream returned %d with %d frames\n", (int)result, (int)handed);
        return 1;
    }
    for (i = 0; i < STREAM_FRAMES; ++i) {
        printf("stream frame %d: pitch %d cents, level %d\n", (int)i, (int)pitch[i], (int)level[i]);
        if (pitch[i] != 6904) ++failures;
    }
    return failures;
}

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
    failures += CheckStream();
    if (failures == 0) printf("companion library ok\n");
    return failures != 0;
}
