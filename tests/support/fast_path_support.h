// Shared by the fast-path tests (tests/unit/fast/): the kernel sets this CPU
// can run, and random records' building blocks.
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/fast/kernels.h"
#include "signals.h"

namespace mktest {

// Every kernel set this CPU can run, with a name for messages; the best last.
inline std::vector<std::pair<std::string, mk::KernelSet>> KernelSets() {
    std::vector<std::pair<std::string, mk::KernelSet>> sets = {{"portable", mk::PortableKernels()}};
#if defined(__x86_64__) || defined(_M_X64)
    sets.push_back({"sse2", mk::Sse2Kernels()});
    if (__builtin_cpu_supports("avx2")) sets.push_back({"avx2", mk::Avx2Kernels()});
#elif defined(__aarch64__)
    sets.push_back({"neon", mk::NeonKernels()});
#endif
    return sets;
}

template <typename T>
T Pick(std::mt19937& rng, std::initializer_list<T> values) {
    return values.begin()[rng() % values.size()];
}

inline int32_t Uniform(std::mt19937& rng, int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
}

// A mono signal of tones, noise, silence and full-scale stretches.
inline std::vector<int16_t> RandomSignal(std::mt19937& rng, int32_t count, int32_t rate) {
    std::vector<int16_t> x(static_cast<size_t>(count));
    const double f0 = std::exp(std::uniform_real_distribution<double>(std::log(30.0), std::log(5000.0))(rng));
    const double amp = Pick(rng, {0.0, 100.0, 8000.0, 8000.0, 30000.0, 60000.0});
    const double noise = Pick(rng, {0.0, 50.0, 3000.0});
    const int32_t silenceFrom = Uniform(rng, 0, count), silenceTo = Uniform(rng, silenceFrom, count);
    std::uniform_real_distribution<double> hiss(-1.0, 1.0);
    for (int32_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / rate;
        double v = amp * (std::sin(mktest::kTwoPi * f0 * t) + 0.5 * std::sin(mktest::kTwoPi * 2.01 * f0 * t)) +
                   noise * hiss(rng);
        if (i >= silenceFrom && i < silenceTo) v = 0.0;
        x[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(std::fmax(-32768.0, std::fmin(32767.0, v))));
    }
    return x;
}

}  // namespace mktest
