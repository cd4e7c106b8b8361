/* Synthesises one second of a harmonic tone at 440 Hz, analyses the middle
 * frame and prints the strongest bins of its semitone spectrum. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "morvik.h"

/* Builds the tone in a static buffer, passes it to MK_AnalyzeWaveData with a grid of 60 notes from
   note 36, one bin each, and prints pitch, level and the five largest bins. Spectrum index 33, for
   example, is printed as note 69. A failed analysis ends the program before any result is read. */
int main(void) {
    enum { kRate = 44100, kCount = 44100, kNotes = 60, kBins = 1 };
    static int16_t samples[kCount];
    static uint16_t spectrum[kNotes * kBins];
    MK_WaveParam param = {kCount, kRate, 16, 1, 36, kNotes, kBins, 0, 0};
    int32_t pitch = 0, level = 0, result, i, shown;
    const double pi = 3.14159265358979323846;

    for (i = 0; i < kCount; ++i) {
        double t = (double)i / kRate;
        /* The three amplitudes add up to 12500 at most, well inside the 16-bit range. */
        samples[i] = (int16_t)(8000.0 * sin(2 * pi * 440.0 * t) + 3000.0 * sin(2 * pi * 880.0 * t) +
                               1500.0 * sin(2 * pi * 1320.0 * t));
    }
    result = MK_AnalyzeWaveData(samples, spectrum, &pitch, &level, &param, 440.0);
    if (result != MK_OK) {
        fprintf(stderr, "analysis failed with result %d\n", (int)result);
        return EXIT_FAILURE;
    }
    printf("morvik %d: 440 Hz tone with two overtones, one frame at the middle\n", (int)MK_GetDllVer());
    printf("pitch %d cents (%.2f Hz), level %d\n", (int)pitch, MK_Cent2Freq(pitch, 440.0), (int)level);
    printf("strongest bins:\n");
    for (shown = 0; shown < 5; ++shown) {
        int32_t best = -1;
        for (i = 0; i < kNotes * kBins; ++i) {
            if (best < 0 || spectrum[i] > spectrum[best]) best = i;
        }
        printf("  note %3d (%8.2f Hz)  amplitude %5u\n", (int)(param.lowestNote + best / kBins),
               MK_Nnum2Freq(param.lowestNote + best / kBins, 440.0), (unsigned)spectrum[best]);
        /* Clearing the printed bin lets the next pass find the next strongest, so the spectrum is
           consumed. Equal bins come out lowest note first. */
        spectrum[best] = 0;
    }
    return EXIT_SUCCESS;
}
