/* Compiled alone, as C89, C99, C11, C++98 and C++17, with every warning an
 * error: the public header must be self-contained and clean in all of them. */
#include "morvik.h"

int32_t UseEveryDeclaration(const int16_t *samples, int32_t count);

int32_t UseEveryDeclaration(const int16_t *samples, int32_t count) {
    MK_WaveParam param = {0, 44100, 16, 1, 36, 60, 1, 0, 0};
    MK_WaveParamEx paramEx = {0, 44100, 16, 1, 36, 60, 1, 0, 0, 0, 0, 0};
    uint16_t spectrum[60];
    int32_t pitch = 0, level = 0, harmonic = 0, result;

    param.sampleCount = count;
    paramEx.sampleCount = count;
    result = MK_AnalyzeWaveData(samples, spectrum, &pitch, &level, &param, 440.0);
    if (result == MK_OK) {
        result = MK_AnalyzeWaveDataEx(samples, spectrum, &pitch, &level, &harmonic, &paramEx, 440.0);
    }
    if (result == MK_ERR_MEMORY || result == MK_ERR_ARGUMENT) return result;
    return MK_GetDllVer() + MK_Freq2Cent(MK_Cent2Freq(pitch, 0.0), 0.0) +
           MK_Freq2Nnum(MK_Nnum2Freq(level + harmonic, 0.0), 0.0) - MK_VERSION_NUMBER;
}
