/* Compiled alone, as C89, C99, C11, C++98 and C++17, with every warning an
 * error: the companion library's header must be self-contained and clean. */
#include "morvik_track.h"

int32_t UseEveryTrackDeclaration(const int32_t *level, const int32_t *harmonic, const int32_t *pitch, int32_t count);

int32_t UseEveryTrackDeclaration(const int32_t *level, const int32_t *harmonic, const int32_t *pitch, int32_t count) {
    MKT_Defaults defaults;
    MKT_VoicingParam param = {44100, 441, 0.5};
    double confidence[4];
    uint8_t voiced[4];
    int32_t before = 0, after = 0, result;

    result = MKT_GetDefaults(&defaults);
    if (result == MKT_OK) param.threshold = defaults.voicingThreshold;
    if (result == MKT_OK) result = MKT_GetVoicingContext(&param, &before, &after);
    if (result == MKT_OK && count >= 4) {
        result = MKT_ComputeVoicing(level, harmonic, pitch, count, 0, 4, &param, confidence, voiced);
    }
    if (result == MKT_ERR_MEMORY || result == MKT_ERR_ARGUMENT) return result;
    return MKT_GetVersion() - MKT_VERSION_NUMBER + before - after;
}
