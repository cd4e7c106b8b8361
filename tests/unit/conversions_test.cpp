// Pitch-unit conversions: the documented examples, the single-precision ln 2,
// rounding toward zero below zero, the 0.0 reference, and undefined inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "morvik.h"

namespace {

// Checks the four pitch conversions in both directions, with tables of FreqCase rows for frequency
// to unit and direct calls or bit patterns for unit to frequency. The last test feeds each result
// to its inverse. Expected values follow from the reference sounding at 6900 cents or note 69:
// cents are 6900 + 1200 x log2(f / ref), notes 69 + 12 x log2(f / ref). The tests share no state
// and may run in any order.
struct FreqCase { double freqHz, refFreq; int32_t expected; const char* why; };

// At 1 Hz the unrounded value is about -3637.63; adding 0.5 gives -3637.13, which truncates to
// -3637, where rounding to nearest would give -3638.
TEST(Conversions, Freq2Cent) {
    const FreqCase cases[] = {
        {440.0, 0.0, 6900, "0.0 reads as 440"},
        {880.0, 440.0, 8100, "an octave is 1200 cents"},
        {450690.15, 440.0, 18900, "ln 2 in single precision: 18900.49998 stays below .5"},
        {1.0, 440.0, -3637, "+0.5 then truncation moves negatives toward zero"},
        {261.6256, 440.0, 6000, "middle C"},
        {1000.0, 440.0, 8321, "nearest cent of 1000 Hz"},
        {442.0, 442.0, 6900, "any reference sounds at 6900"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MK_Freq2Cent(c.freqHz, c.refFreq), c.expected) << c.freqHz << " Hz: " << c.why;
    }
}

// At 8 Hz the unrounded note is about -0.38; adding 0.5 gives 0.12, which truncates to 0.
TEST(Conversions, Freq2Nnum) {
    const FreqCase cases[] = {
        {261.6256, 440.0, 60, "middle C"},
        {1.0, 440.0, -35, "rounding toward zero below zero (-35.6 unrounded)"},
        {8.0, 440.0, 0, "note 0"},
        {440.0, 0.0, 69, "0.0 reads as 440"},
        {220.0, 440.0, 57, "an octave down"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MK_Freq2Nnum(c.freqHz, c.refFreq), c.expected) << c.freqHz << " Hz: " << c.why;
    }
}

// Whole octaves are exact powers of two, so they are compared with no tolerance; middle C is 440 x
// 2^-0.75, which no double holds exactly.
TEST(Conversions, ToFrequency) {
    EXPECT_EQ(MK_Cent2Freq(6900, 0.0), 440.0);
    EXPECT_EQ(MK_Cent2Freq(8100, 440.0), 880.0);
    EXPECT_NEAR(MK_Cent2Freq(6000, 0.0), 261.6256, 1e-4);
    EXPECT_EQ(MK_Nnum2Freq(57, 0.0), 220.0);
    EXPECT_EQ(MK_Nnum2Freq(81, 440.0), 880.0);
    EXPECT_EQ(MK_Cent2Freq(6900, -440.0), -440.0) << "a negative reference is used unchanged";
    // The integer subtractions c - 6900 and n - 69 wrap instead of
    // overflowing: INT32_MIN less a little is close to INT32_MAX, whose power
    // of two is infinite (without the wrap it would be 0).
    const double inf = std::numeric_limits<double>::infinity();
    // INT32_MIN - 6900 wraps to 2147476748, and that many cents is far beyond the 1024 octaves a
    // double can span.
    EXPECT_EQ(MK_Cent2Freq(INT32_MIN, 440.0), inf);
    EXPECT_EQ(MK_Nnum2Freq(INT32_MIN, 440.0), inf);
    EXPECT_EQ(MK_Cent2Freq(INT32_MAX, 440.0), inf) << "no wrap: large and positive";
    // Infinity passes as well; a wrap to a large negative number would give 0 and fail.
    EXPECT_GT(MK_Nnum2Freq(INT32_MAX, 440.0), 0.0);
}

// Converting NaN or infinity to an integer is undefined in C++, so INT32_MIN is a result the
// library itself has to guarantee, in both functions.
TEST(Conversions, UndefinedLogarithmGivesIntMin) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const FreqCase cases[] = {
        {0.0, 440.0, INT32_MIN, "log of 0 is -inf"},
        {-5.0, 440.0, INT32_MIN, "log of a negative is NaN"},
        {nan, 440.0, INT32_MIN, "NaN frequency"},
        {440.0, nan, INT32_MIN, "NaN reference"},
        {inf, 440.0, INT32_MIN, "infinite frequency"},
        {1e300, 1e-300, INT32_MIN, "the ratio overflows to infinity"},
        {1e-320, 1e300, INT32_MIN, "the ratio underflows to zero"},
        {440.0, -440.0, INT32_MIN, "negative ratio"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MK_Freq2Cent(c.freqHz, c.refFreq), c.expected) << c.why;
        EXPECT_EQ(MK_Freq2Nnum(c.freqHz, c.refFreq), c.expected) << c.why;
    }
}

// NaN never equals itself, and a comparison of doubles would not show its sign or payload, so
// results are compared as integers.
uint64_t Bits(double x) {
    uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

// Zero (an underflowed power of two) times an infinite reference is the NaN
// x86 makes, sign bit set, on every CPU (ARM's own has the sign clear); a NaN
// reference comes back as it is, signalling ones quieted.
TEST(Conversions, ToFrequencyNanBitsAreTheSameOnEveryCpu) {
    const double inf = std::numeric_limits<double>::infinity();
    double negativeNan, signallingNan;
    // The top mantissa bit marks a NaN as quiet. It is clear in the second pattern, whose nonzero
    // payload 0x456 keeps it from being infinity; quieting sets that bit, turning 0x7ff0 into
    // 0x7ff8.
    const uint64_t negativeNanBits = 0xfff8000000000123u, signallingNanBits = 0x7ff0000000000456u;
    std::memcpy(&negativeNan, &negativeNanBits, sizeof negativeNan);
    std::memcpy(&signallingNan, &signallingNanBits, sizeof signallingNan);
    // INT32_MIN + 6900 is low enough for the power to underflow to 0, yet subtracting 6900 or 69
    // does not wrap, as it would from INT32_MIN itself.
    struct { int32_t unit; double refFreq; uint64_t bits; const char* why; } const cases[] = {
        {INT32_MIN + 6900, inf, 0xfff8000000000000u, "0 x inf"},
        {INT32_MIN + 6900, -inf, 0xfff8000000000000u, "0 x -inf"},
        {INT32_MAX, inf, 0x7ff0000000000000u, "inf x inf"},
        {6900, negativeNan, negativeNanBits, "a quiet NaN reference, sign and payload kept"},
        {6900, signallingNan, 0x7ff8000000000456u, "a signalling NaN reference, quieted"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Bits(MK_Cent2Freq(c.unit, c.refFreq)), c.bits) << "cent: " << c.why;
        EXPECT_EQ(Bits(MK_Nnum2Freq(c.unit, c.refFreq)), c.bits) << "nnum: " << c.why;
    }
}

TEST(Conversions, RoundTripOverTheAudibleRange) {
    // Starts at 0 because truncation does not give negative whole values back: -1 + 0.5 is -0.5,
    // which becomes 0. From 0 up, the added 0.5 absorbs the small floating-point error.
    for (int32_t cent = 0; cent <= 13500; cent += 7) {
        EXPECT_EQ(MK_Freq2Cent(MK_Cent2Freq(cent, 440.0), 440.0), cent);
    }
    for (int32_t nnum = 0; nnum <= 135; ++nnum) {
        EXPECT_EQ(MK_Freq2Nnum(MK_Nnum2Freq(nnum, 0.0), 0.0), nnum);
    }
}

}  // namespace
