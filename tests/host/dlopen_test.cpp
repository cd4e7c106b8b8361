// A host's view of the shared library: load it by path, find the seven
// functions by their plain names, call them through plain C pointer types.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "morvik.h"

namespace {

// The handle opens with the object and closes with it, so a pointer from Find must not be called
// once its Library is gone. RTLD_NOW makes an unresolved symbol fail the load here, not at a later
// call.
struct Library {
    void* handle = dlopen(MORVIK_SHARED_PATH, RTLD_NOW | RTLD_LOCAL);
    ~Library() { if (handle) dlclose(handle); }
    // The cast is unchecked: F has to match the exported signature exactly. A missing name comes
    // back as a null pointer.
    template <typename F> F Find(const char* name) { return reinterpret_cast<F>(dlsym(handle, name)); }
};

TEST(SharedLibrary, SevenFunctionsByPlainName) {
    Library lib;
    // Must come before any Find: glibc's dlsym takes a null handle as RTLD_DEFAULT and would
    // search the whole process.
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    auto getVer = lib.Find<int32_t (*)()>("MK_GetDllVer");
    auto cent2Freq = lib.Find<double (*)(int32_t, double)>("MK_Cent2Freq");
    auto freq2Cent = lib.Find<int32_t (*)(double, double)>("MK_Freq2Cent");
    auto nnum2Freq = lib.Find<double (*)(int32_t, double)>("MK_Nnum2Freq");
    auto freq2Nnum = lib.Find<int32_t (*)(double, double)>("MK_Freq2Nnum");
    auto analyze = lib.Find<int32_t (*)(const void*, uint16_t*, int32_t*, int32_t*, const MK_WaveParam*, double)>(
        "MK_AnalyzeWaveData");
    auto analyzeEx = lib.Find<int32_t (*)(const void*, uint16_t*, int32_t*, int32_t*, int32_t*, MK_WaveParamEx*,
                                          double)>("MK_AnalyzeWaveDataEx");
    ASSERT_TRUE(getVer && cent2Freq && freq2Cent && nnum2Freq && freq2Nnum && analyze && analyzeEx);
    EXPECT_EQ(dlsym(lib.handle, "RunAnalysis"), nullptr);

    EXPECT_EQ(getVer(), MK_VERSION_NUMBER);
    EXPECT_EQ(cent2Freq(8100, 440.0), 880.0);
    // Ten octaves above 440 Hz is 6900 + 12000 = 18900; this input lies about 18900.5, and 18901
    // would fail.
    EXPECT_EQ(freq2Cent(450690.15, 440.0), 18900);
    // A refFreq of 0.0 acts as 440 here: note 57 is twelve below 69, hence half of 440.
    EXPECT_EQ(nnum2Freq(57, 0.0), 220.0);
    EXPECT_EQ(freq2Nnum(1.0, 440.0), -35);

    std::vector<int16_t> tone(8192);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>(10000 * std::sin(6.283185307179586 * 440.0 * i / 44100));
    MK_WaveParam p = {8192, 44100, 16, 1, 36, 60, 1, 0, 0};
    // One frame of 60 notes with 1 bin each.
    std::vector<uint16_t> spectrum(60);
    int32_t pitch = 0, level = 0;
    ASSERT_EQ(analyze(tone.data(), spectrum.data(), &pitch, &level, &p, 440.0), 0);
    EXPECT_EQ(pitch, 6900);

    // The three trailing zeros leave the frame fields to the library, which fills in one frame
    // centred at 8192 / 2 = 4096.
    MK_WaveParamEx ex = {8192, 44100, 16, 1, 36, 60, 1, 0, 0, 0, 0, 0};
    int32_t harmonic = 0, pitchEx = 0;
    ASSERT_EQ(analyzeEx(tone.data(), nullptr, &pitchEx, nullptr, &harmonic, &ex, 440.0), 0);
    EXPECT_EQ(ex.frameCount, 1) << "the record is written back in the default case";
    EXPECT_EQ(ex.frameStart, 4096);
    EXPECT_EQ(pitchEx, 6900);
    EXPECT_GT(harmonic, 9000);
}

}  // namespace
