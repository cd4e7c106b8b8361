// SSE2 kernels, the x86-64 baseline: two frames per register, four registers
// per sum. Multiplications and additions stay separate (no fused forms), so
// every lane rounds as the plain probe does.
#include "fast_engine.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>

namespace mk {

namespace {

// The loads at x, x + 2, x + 4 and x + 6 and the stores at matching offsets are written out by
// hand. With another lane count they would miss lanes or run into the next step's samples.
static_assert(kFrameLanes == 8, "the SSE2 kernel holds eight lanes in four registers");

// Vector form of FrameProbePortable with the same coef layout of weight, cosine and sine per step.
// Registers c0 to c3 and s0 to s3 hold lanes 0-1, 2-3, 4-5 and 6-7, and nothing is ever added
// across lanes, so each lane keeps its own running sum.
void FrameProbeSse2(const double* samples, const double* coef, int32_t length, int32_t riseEnd,
                    int32_t flatEnd, double* cosSums, double* sinSums) {
    __m128d c0 = _mm_setzero_pd(), c1 = c0, c2 = c0, c3 = c0;
    __m128d s0 = c0, s1 = c0, s2 = c0, s3 = c0;
    // Shared by the rising and falling ramps. The capture by reference lets both calls continue
    // the same eight accumulators, and an empty range leaves them unchanged.
    auto weighted = [&](int32_t from, int32_t to) {
        for (int32_t n = from; n < to; ++n) {
            const double* x = samples + static_cast<int64_t>(n) * kFrameLanes;
            const __m128d w = _mm_set1_pd(coef[3 * n]);
            const __m128d ct = _mm_set1_pd(coef[3 * n + 1]);
            const __m128d st = _mm_set1_pd(coef[3 * n + 2]);
            // Unaligned loads, so samples needs no 16-byte alignment. The weighted sample is
            // formed once and used for both sums, in the same multiplication order as the portable
            // kernel.
            const __m128d x0 = _mm_mul_pd(_mm_loadu_pd(x), w), x1 = _mm_mul_pd(_mm_loadu_pd(x + 2), w);
            const __m128d x2 = _mm_mul_pd(_mm_loadu_pd(x + 4), w), x3 = _mm_mul_pd(_mm_loadu_pd(x + 6), w);
            c0 = _mm_add_pd(c0, _mm_mul_pd(x0, ct)); s0 = _mm_add_pd(s0, _mm_mul_pd(x0, st));
            c1 = _mm_add_pd(c1, _mm_mul_pd(x1, ct)); s1 = _mm_add_pd(s1, _mm_mul_pd(x1, st));
            c2 = _mm_add_pd(c2, _mm_mul_pd(x2, ct)); s2 = _mm_add_pd(s2, _mm_mul_pd(x2, st));
            c3 = _mm_add_pd(c3, _mm_mul_pd(x3, ct)); s3 = _mm_add_pd(s3, _mm_mul_pd(x3, st));
        }
    };
    // Rise, flat part and fall must run in this order: floating-point addition is not associative,
    // so reordering the steps could change the last bits and break agreement with the portable
    // kernel.
    weighted(0, riseEnd);
    for (int32_t n = riseEnd; n < flatEnd; ++n) {  // weight 1.0: x * 1.0 is x itself
        const double* x = samples + static_cast<int64_t>(n) * kFrameLanes;
        const __m128d ct = _mm_set1_pd(coef[3 * n + 1]);
        const __m128d st = _mm_set1_pd(coef[3 * n + 2]);
        const __m128d x0 = _mm_loadu_pd(x), x1 = _mm_loadu_pd(x + 2);
        const __m128d x2 = _mm_loadu_pd(x + 4), x3 = _mm_loadu_pd(x + 6);
        c0 = _mm_add_pd(c0, _mm_mul_pd(x0, ct)); s0 = _mm_add_pd(s0, _mm_mul_pd(x0, st));
        c1 = _mm_add_pd(c1, _mm_mul_pd(x1, ct)); s1 = _mm_add_pd(s1, _mm_mul_pd(x1, st));
        c2 = _mm_add_pd(c2, _mm_mul_pd(x2, ct)); s2 = _mm_add_pd(s2, _mm_mul_pd(x2, st));
        c3 = _mm_add_pd(c3, _mm_mul_pd(x3, ct)); s3 = _mm_add_pd(s3, _mm_mul_pd(x3, st));
    }
    // This restarts at flatEnd instead of continuing a running n, so riseEnd must not exceed
    // flatEnd; otherwise the steps between them would be counted twice.
    weighted(flatEnd, length);
    // Each output array receives eight doubles in lane order, replacing what it held; no alignment
    // is needed.
    _mm_storeu_pd(cosSums, c0); _mm_storeu_pd(cosSums + 2, c1);
    _mm_storeu_pd(cosSums + 4, c2); _mm_storeu_pd(cosSums + 6, c3);
    _mm_storeu_pd(sinSums, s0); _mm_storeu_pd(sinSums + 2, s1);
    _mm_storeu_pd(sinSums + 4, s2); _mm_storeu_pd(sinSums + 6, s3);
}

// Vector form of IndexedProbePortable. All eight lanes share the step's table entries and weight,
// so one scalar lookup is broadcast to both halves of a register and no gather instruction is
// needed.
void IndexedProbeSse2(const double* samples, const double* weights, const uint16_t* phaseIndex,
                      const double* sineTable, int32_t length, int32_t riseEnd, int32_t flatEnd, double* cosSums,
                      double* sinSums) {
    __m128d c0 = _mm_setzero_pd(), c1 = c0, c2 = c0, c3 = c0;
    __m128d s0 = c0, s1 = c0, s2 = c0, s3 = c0;
    auto weighted = [&](int32_t from, int32_t to) {
        for (int32_t n = from; n < to; ++n) {
            const double* x = samples + static_cast<int64_t>(n) * kFrameLanes;
            // As in the portable kernel, k must be below 1024: only the cosine index is masked.
            const uint32_t k = phaseIndex[n];
            const __m128d w = _mm_set1_pd(weights[n]);
            const __m128d ct = _mm_set1_pd(sineTable[(k + 256u) & 1023u]);
            const __m128d st = _mm_set1_pd(sineTable[k]);
            const __m128d x0 = _mm_mul_pd(_mm_loadu_pd(x), w), x1 = _mm_mul_pd(_mm_loadu_pd(x + 2), w);
            const __m128d x2 = _mm_mul_pd(_mm_loadu_pd(x + 4), w), x3 = _mm_mul_pd(_mm_loadu_pd(x + 6), w);
            c0 = _mm_add_pd(c0, _mm_mul_pd(x0, ct)); s0 = _mm_add_pd(s0, _mm_mul_pd(x0, st));
            c1 = _mm_add_pd(c1, _mm_mul_pd(x1, ct)); s1 = _mm_add_pd(s1, _mm_mul_pd(x1, st));
            c2 = _mm_add_pd(c2, _mm_mul_pd(x2, ct)); s2 = _mm_add_pd(s2, _mm_mul_pd(x2, st));
            c3 = _mm_add_pd(c3, _mm_mul_pd(x3, ct)); s3 = _mm_add_pd(s3, _mm_mul_pd(x3, st));
        }
    };
    weighted(0, riseEnd);
    // The weights array is not read in this range. Splitting the range into three loops replaces
    // the per-step test of the portable version while visiting the steps in the same order.
    for (int32_t n = riseEnd; n < flatEnd; ++n) {  // weight 1.0: x * 1.0 is x itself
        const double* x = samples + static_cast<int64_t>(n) * kFrameLanes;
        const uint32_t k = phaseIndex[n];
        const __m128d ct = _mm_set1_pd(sineTable[(k + 256u) & 1023u]);
        const __m128d st = _mm_set1_pd(sineTable[k]);
        const __m128d x0 = _mm_loadu_pd(x), x1 = _mm_loadu_pd(x + 2);
        const __m128d x2 = _mm_loadu_pd(x + 4), x3 = _mm_loadu_pd(x + 6);
        c0 = _mm_add_pd(c0, _mm_mul_pd(x0, ct)); s0 = _mm_add_pd(s0, _mm_mul_pd(x0, st));
        c1 = _mm_add_pd(c1, _mm_mul_pd(x1, ct)); s1 = _mm_add_pd(s1, _mm_mul_pd(x1, st));
        c2 = _mm_add_pd(c2, _mm_mul_pd(x2, ct)); s2 = _mm_add_pd(s2, _mm_mul_pd(x2, st));
        c3 = _mm_add_pd(c3, _mm_mul_pd(x3, ct)); s3 = _mm_add_pd(s3, _mm_mul_pd(x3, st));
    }
    // Resumes the accumulators left by the flat loop; with flatEnd equal to length it adds
    // nothing.
    weighted(flatEnd, length);
    _mm_storeu_pd(cosSums, c0); _mm_storeu_pd(cosSums + 2, c1);
    _mm_storeu_pd(cosSums + 4, c2); _mm_storeu_pd(cosSums + 6, c3);
    _mm_storeu_pd(sinSums, s0); _mm_storeu_pd(sinSums + 2, s1);
    _mm_storeu_pd(sinSums + 4, s2); _mm_storeu_pd(sinSums + 6, s3);
}

}  // namespace

KernelSet Sse2Kernels() {
    // The waveform sum needs SSE4.1 multiplies and the lane probe gathers:
    // portable kernels for those.
    KernelSet k = PortableKernels();
    // Only these two entries are replaced. Both take the same arguments as their portable
    // counterparts, so callers going through the set need no changes.
    k.frameProbe = FrameProbeSse2;
    k.indexedProbe = IndexedProbeSse2;
    return k;
}

}  // namespace mk

#endif
