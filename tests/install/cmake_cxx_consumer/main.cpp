// A C++17 consumer of the installed shared library: analyses a 441 Hz
// triangle wave frame by frame and checks the pitch and the conversions.
#include <morvik.h>

#include <cstdio>
#include <vector>

int main() {
    constexpr int32_t kRate = 44100, kCount = 22050, kFrames = 4;
    std::vector<int16_t> samples(kCount);
    for (int32_t i = 0; i < kCount; ++i) {
        const int32_t phase = i % 100;  // 441 Hz: exactly 100 samples a period
        samples[i] = static_cast<int16_t>((phase < 50 ? phase * 2 - 50 : 150 - phase * 2) * 400);
    }
    MK_WaveParamEx param{kCount, kRate, 16, 1, 45, 48, 1, 0, 0, 4410, 4410, kFrames};
    std::vector<int32_t> pitch(kFrames);
    if (MK_AnalyzeWaveDataEx(samples.data(), nullptr, pitch.data(), nullptr, nullptr, &param, 440.0) != MK_OK) {
        std::puts("analysis failed");
        return 1;
    }
    int failures = 0;
    for (int32_t cents : pitch) {
        std::printf("pitch %d cents\n", static_cast<int>(cents));
        if (cents != 6904) ++failures;
    }
    if (MK_GetDllVer() != MK_VERSION_NUMBER || MK_Nnum2Freq(57, 0.0) != 220.0) ++failures;
    std::puts(failures ? "FAILED" : "consumer check passed");
    return failures ? 1 : 0;
}
