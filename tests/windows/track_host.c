/*
 * A Windows host of morvik_track.dll, written the way a foreign application
 * uses it: LoadLibrary by plain name (the DLL loads morvik.dll from beside
 * it), GetProcAddress of the undecorated names, cdecl function pointers and
 * the records laid out by hand. Calls the version, defaults and voicing
 * functions on a made-up track of loud harmonic frames between silent ones
 * (the export table check covers the other names); prints "N passed, M
 * failed" and exits non-zero on any failure.
 */
#include <stdint.h>
#include <string.h>

#include "host_checks.h"

typedef int32_t(__cdecl *GetVersionFn)(void);
typedef int32_t(__cdecl *GetDefaultsFn)(void *defaults);
typedef int32_t(__cdecl *GetContextFn)(const void *param, int32_t *before, int32_t *after);
typedef int32_t(__cdecl *ComputeVoicingFn)(const int32_t *level, const int32_t *harmonic, const int32_t *pitch,
                                           int32_t frameCount, int32_t firstFrame, int32_t outCount,
                                           const void *param, double *confidence, uint8_t *voiced);

#define FRAMES 200

int main(void) {
    HMODULE dll = LoadLibraryA("morvik_track.dll");
    GetVersionFn getVersion;
    GetDefaultsFn getDefaults;
    GetContextFn getContext;
    ComputeVoicingFn computeVoicing;
    unsigned char defaults[48], param[16];
    double threshold, confidence[FRAMES];
    int32_t rate = 44100, step = 441, before = -1, after = -1, i, wrong = 0, noteCount;
    int32_t level[FRAMES], harmonic[FRAMES], pitch[FRAMES];
    uint8_t voiced[FRAMES];

    if (!dll) {
        fprintf(stderr, "cannot load morvik_track.dll (error %lu)\n", (unsigned long)GetLastError());
        return 2;
    }
    getVersion = (GetVersionFn)Lookup(dll, "MKT_GetVersion");
    getDefaults = (GetDefaultsFn)Lookup(dll, "MKT_GetDefaults");
    getContext = (GetContextFn)Lookup(dll, "MKT_GetVoicingContext");
    computeVoicing = (ComputeVoicingFn)Lookup(dll, "MKT_ComputeVoicing");

    Expect(getVersion() == MORVIK_VERSION_NUMBER, "MKT_GetVersion is the project version");
    memset(defaults, 0xee, sizeof defaults);
    Expect(getDefaults(defaults) == 0, "MKT_GetDefaults succeeds");
    Expect(getDefaults(NULL) == 2, "MKT_GetDefaults refuses null");
    memcpy(&threshold, defaults + 16, 8); /* hop, ref, threshold, then the int32 fields */
    memcpy(&noteCount, defaults + 28, 4);
    Expect(threshold > 0.0 && threshold < 1.0 && noteCount == 60, "the defaults' threshold and note count");

    memcpy(param, &rate, 4);
    memcpy(param + 4, &step, 4);
    memcpy(param + 8, &threshold, 8);
    /* Before: the voicing's 311 frames and the melody rule's 62 (the melody's pitch it reads). */
    Expect(getContext(param, &before, &after) == 0 && before == 373 && after == 311,
           "373 frames of context before, 311 after");
    for (i = 0; i < FRAMES; ++i) {
        int loud = i >= 50 && i < 150;
        level[i] = loud ? 30000 : 0;
        harmonic[i] = loud ? 15000 : 0;
        pitch[i] = 5700;
    }
    Expect(computeVoicing(level, harmonic, pitch, FRAMES, 0, FRAMES, param, confidence, voiced) == 0,
           "MKT_ComputeVoicing succeeds");
    for (i = 0; i < FRAMES; ++i) wrong += voiced[i] != (i >= 50 && i < 150);
    Expect(wrong == 0, "voiced exactly on the loud frames");
    Expect(confidence[100] > 0.9 && confidence[10] == 0.0, "confidence high on the tone, 0 in silence");
    Expect(computeVoicing(level, harmonic, pitch, FRAMES, 150, 51, param, confidence, voiced) == 2,
           "a range beyond the frames is refused");
    printf("%ld passed, %ld failed\n", passed, failed);
    return failed != 0;
}
