/*
 * The library compiled to WebAssembly, run under Node.js: replays the golden
 * vectors (tests/golden/golden_vectors.txt, read through Emscripten's
 * NODERAWFS) against the linked library, which must give every output bit
 * for bit as the native build does.
 *
 *   node --no-experimental-fetch morvik_wasm_golden.js FILE
 */
#include <stdio.h>

#include "golden_vectors.h"
#include "morvik.h"

static int32_t AnalyzeEx(const void *wave, uint16_t *spectrum, int32_t *pitch, int32_t *level, int32_t *harmonic,
                         int32_t *record, double refFreq) {
    return MK_AnalyzeWaveDataEx(wave, spectrum, pitch, level, harmonic, (MK_WaveParamEx *)record, refFreq);
}

static int32_t Analyze(const void *wave, uint16_t *spectrum, int32_t *pitch, int32_t *level, const int32_t *record,
                       double refFreq) {
    return MK_AnalyzeWaveData(wave, spectrum, pitch, level, (const MK_WaveParam *)record, refFreq);
}

int main(int argc, char **argv) {
    const GvLibrary lib = {AnalyzeEx, Analyze, MK_GetDllVer, MK_Cent2Freq, MK_Nnum2Freq, MK_Freq2Cent, MK_Freq2Nnum};
    long cases = 0, failures;
    if (argc != 2) {
        fprintf(stderr, "usage: morvik_wasm_golden FILE\n");
        return 2;
    }
    failures = GvCheckFile(&lib, argv[1], &cases);
    if (failures < 0) {
        fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    printf("golden vectors under WebAssembly: %ld cases, %ld differ\n", cases, failures);
    return failures == 0 && cases > 0 ? 0 : 1;
}
