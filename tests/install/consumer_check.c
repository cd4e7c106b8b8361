/* A consumer's smoke test of the installed library, shared by the C consumer
 * projects: a triangle wave of exactly 441 Hz (a period of 100 samples at
 * 44100 Hz, made without libm) must come out at 6904 cents, about 3.9 cents
 * above the reference of 440 Hz, in every frame. */
#include <stdio.h>

#include "morvik.h"

#define RATE 44100
#define COUNT 22050
#define FRAMES 4

int main(void) {
    static int16_t samples[COUNT];
    static uint16_t spectrum[FRAMES * 48];
    int32_t pitch[FRAMES], level[FRAMES], harmonic[FRAMES];
    MK_WaveParamEx param = {COUNT, RATE, 16, 1, 45, 48, 1, 0, 0, 4410, 4410, FRAMES};
    int32_t i, result, failures = 0;

    for (i = 0; i < COUNT; ++i) {
        int32_t phase = i % 100; /* 0..99 */
        int32_t tri = phase < 50 ? phase * 2 - 50 : 150 - phase * 2; /* -50..50 */
        samples[i] = (int16_t)(tri * 400);
    }
    result = MK_AnalyzeWaveDataEx(samples, spectrum, pitch, level, harmonic, &param, 440.0);
    if (result != MK_OK) {
        printf("MK_AnalyzeWaveDataEx returned %d\n", (int)result);
        return 1;
    }
    for (i = 0; i < FRAMES; ++i) {
        printf("frame %d: pitch %d cents, level %d, harmonic %d\n", (int)i, (int)pitch[i], (int)level[i],
               (int)harmonic[i]);
        if (pitch[i] != 6904) ++failures;
    }
    if (MK_GetDllVer() != MK_VERSION_NUMBER) ++failures;
    if (MK_Freq2Cent(880.0, 440.0) != 8100 || MK_Cent2Freq(8100, 440.0) != 880.0) ++failures;
    printf("%s\n", failures ? "FAILED" : "consumer check passed");
    return failures ? 1 : 0;
}
