// Writes the golden vectors (golden_vectors.txt) from the library linked in:
// a few hundred varied analysis cases and conversions chosen by a fixed
// pseudo-random sequence, with their exact outputs. Run it only when the
// library's outputs are meant to change:
//   build/tests/golden/morvik_golden_generate > tests/golden/golden_vectors.txt
// An optional argument sets the number of analysis cases (default 320).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "golden_library.h"

namespace {

// Draws a repeatable set of inputs, runs them through the library's function table and prints each
// input with its exact output to standard output, in the format GvCheckFile reads back. One
// generator, passed by reference, feeds the conversions first and the analyses after them. Adding,
// removing or reordering a draw therefore changes every case that follows it. Doubles are printed
// as the hex digits of their bits, so NaN, infinities and signed zero survive the trip through
// text.
struct Rng {
    // The state must not be zero: the shifts and xors in Next would then return zero forever.
    uint64_t s = 0x676f6c64656e3031ull;
    uint64_t Next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    // Needs lo <= hi, since with hi == lo - 1 the divisor would be zero. Int(0, 7) takes the draw
    // modulo 8.
    int32_t Int(int32_t lo, int32_t hi) {  // inclusive
        return lo + static_cast<int32_t>(Next() % static_cast<uint64_t>(int64_t{hi} - lo + 1));
    }
    // The top 53 bits fit a double exactly, so the factor lies in [0, 1) in steps of 2^-53.
    double Real(double lo, double hi) { return lo + (hi - lo) * (static_cast<double>(Next() >> 11) * 0x1p-53); }
    // Uses up one draw whatever the percentage. Chance(15) is true for the draws 0 to 14.
    bool Chance(int percent) { return Int(0, 99) < percent; }
};

// Returns buf itself, so two values printed by the same printf need separate buffers.
const char* Hex(double x, char (&buf)[17]) {
    GvFormatHex(GvBitsOf(x), buf);
    return buf;
}

void PrintConversions(const GvLibrary& lib, Rng& rng) {
    const double kInf = std::numeric_limits<double>::infinity();
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    const double refs[] = {0.0, 440.0, 415.3, 442.7, 432.0, 1e-300, 1e300, -440.0, kInf, kNaN, 5e-324};
    // A value's position here decides its reference below, so inserting one shifts the pairing of
    // all that follow.
    std::vector<int32_t> units = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, 69, 6900, 6899, 6901, 12000, 1234567,
                                  1235000, -1284500, -1290000, INT32_MAX};
    for (int i = 0; i < 60; ++i) units.push_back(rng.Int(-20000, 40000));
    for (int i = 0; i < 20; ++i) units.push_back(rng.Int(INT32_MIN, INT32_MAX));
    // By the formula in the comment below, these ends give exponents of about -1089 and 1027.6,
    // just past both limits of a double (2^-1074 and 2^1024).
    for (int i = 0; i < 20; ++i) units.push_back(rng.Int(-1300000, 1240000));
    char a[17], b[17], c[17];
    for (size_t i = 0; i < units.size(); ++i) {
        const double ref = refs[i % (sizeof refs / sizeof refs[0])];
        // 7 and 11 share no factor, so any eleven units in a row meet all eleven references, in
        // another order than for ref: i = 0 takes index 3, i = 1 index 10.
        const double r2 = refs[(i * 7 + 3) % (sizeof refs / sizeof refs[0])];
        std::printf("C c2f %d %s %s\n", units[i], Hex(ref, a), Hex(lib.cent2Freq(units[i], ref), b));
        // Two of three units are scaled from cents to notes. The division drops the fraction
        // toward zero: 6899 becomes 68.
        const int32_t note = i % 3 == 0 ? units[i] : units[i] / 100;
        std::printf("C n2f %d %s %s\n", note, Hex(r2, a), Hex(lib.nnum2Freq(note, r2), b));
    }
    // Cents whose 2^((c - 6900) / 1200) a platform libm was found to misround
    // (glibc 2.36 and MinGW-w64 10 on x86): a build that used either would
    // fail on some of these.
    const int32_t libmMisrounded[] = {-22062, -21343, -20862, -19662, -18943, -16543, -14143, -11525, -10325,
                                      -9343,  -9125,  -8143,  -7925,  -6725,  -5743,  -5525,  -4325,  2608,
                                      3808,   5008,   6208,   7408,   8608,   9808,   11008,  27138,  28338,
                                      29538,  30738,  31938,  33138,  34338};
    for (int32_t cent : libmMisrounded) {
        std::printf("C c2f %d %s %s\n", cent, Hex(440.0, a), Hex(lib.cent2Freq(cent, 440.0), b));
        std::printf("C c2f %d %s %s\n", cent, Hex(0.0, a), Hex(lib.cent2Freq(cent, 0.0), b));
        std::printf("C c2f %d %s %s\n", cent, Hex(1.0, a), Hex(lib.cent2Freq(cent, 1.0), b));
    }
    std::vector<double> freqs = {0.0, -0.0, -1.0, kInf, -kInf, kNaN, 5e-324, 1e-310, 1.7976931348623157e308,
                                 440.0, 880.0, 450690.15, 1.0, 261.6256, 1000.0, 8.0, 220.0};
    for (int i = 0; i < 80; ++i) freqs.push_back(rng.Real(20.0, 20000.0));
    // Draws the bit pattern, from 1 (the smallest subnormal) to 0x7FF0000000000000 (infinity),
    // which spreads the values over all exponents instead of crowding them at the large end. Zero,
    // negatives and NaN cannot occur.
    for (int i = 0; i < 30; ++i) freqs.push_back(GvDoubleOf(rng.Next() % 0x7FF0000000000000ull + 1));
    // Frequencies half a cent or half a note away from a grid point: the
    // rounding of ln and of the scale decides these.
    for (int i = 0; i < 40; ++i) {
        const int32_t cent = rng.Int(-5000, 20000);
        freqs.push_back(440.0 * std::exp2((cent + 0.5 - 6900) / 1200.0));
        // The integer division picks the note: cent 6950 gives 69, so the frequency is 440 *
        // 2^(0.5 / 12).
        freqs.push_back(440.0 * std::exp2((cent / 100 + 0.5 - 69) / 12.0));
    }
    for (size_t i = 0; i < freqs.size(); ++i) {
        // A zero reference becomes 440 at odd positions: i = 0 and i = 22 keep 0.0, i = 11 gets
        // 440.
        const double ref = refs[i % (sizeof refs / sizeof refs[0])] == 0.0 && i % 2 ? 440.0
                                                                                   : refs[i % (sizeof refs / sizeof refs[0])];
        std::printf("C f2c %s %s %d\n", Hex(freqs[i], a), Hex(ref, c), lib.freq2Cent(freqs[i], ref));
        std::printf("C f2n %s %s %d\n", Hex(freqs[i], a), Hex(i % 4 ? 0.0 : ref, c), lib.freq2Nnum(freqs[i], i % 4 ? 0.0 : ref));
    }
}

// Turns a frequency into the phase step per sample, in units of 2^-32 periods: 11025 Hz at 44100
// is 0.25 periods, or 0x40000000. Whole periods are masked off, as the 32-bit phase would wrap
// past them anyway; the 64-bit step in between holds ratios above one. The rate must not be zero.
uint32_t StepFor(double freqHz, int32_t rate) {
    const double periods = freqHz / rate;
    return static_cast<uint32_t>(static_cast<uint64_t>(periods * 4294967296.0) & 0xFFFFFFFFu);
}

// Runs one case and prints it as a single "A" line. GvRunAnalysis hands the library a copy of rec,
// so the values printed before the "=" are still the inputs, and the fields the call may have
// changed come after it.
void PrintAnalysis(const GvLibrary& lib, bool plain, int32_t mask, const GvSignal& s, const int32_t (&rec)[12],
                   double ref, int32_t spectrumCount) {
    GvAnalysisResult r;
    if (!GvRunAnalysis(&lib, plain, mask, &s, rec, GvBitsOf(ref), spectrumCount, &r)) std::abort();
    char hex[17];
    // GvCheckAnalysis finds fields by position: the mask is token 2, the 14 signal values start at
    // token 3, the record at 17 and the reference at 29.
    std::printf("A %s %d %d %d %d %d %u %u %u %d %d %d %d %u %d %d", plain ? "plain" : "ex", mask, s.frames,
                s.channels, s.bits, s.shape, s.step[0], s.step[1], s.step[2], s.amp[0], s.amp[1], s.amp[2],
                s.noise, s.seed, s.skew, s.silent);
    // The file stores steps and seeds as signed decimal so that strtol reads them.
    (void)hex;
    for (int32_t v : rec) std::printf(" %d", v);
    std::printf(" %s ", Hex(ref, hex));
    GvPrintResult(stdout, &r);
    std::printf("\n");
    GvFreeResult(&r);
}

// Case n does not depend on the total, so a larger count only appends lines.
void PrintAnalyses(const GvLibrary& lib, Rng& rng, int cases) {
    const int32_t rates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 96000};
    const double refs[] = {440.0, 415.3, 442.0, 432.0, 466.16};
    for (int n = 0; n < cases; ++n) {
        GvSignal s{};
        const int32_t rate = rng.Chance(85) ? rates[rng.Int(0, 7)] : rng.Int(2000, 200000);
        s.bits = rng.Chance(70) ? 16 : 8;
        s.channels = rng.Chance(60) ? 1 : 2;
        s.frames = rng.Chance(80) ? rng.Int(1500, 12000) : rng.Int(1, 1500);
        s.shape = rng.Int(0, 3);
        // Uniform in the logarithm, so each octave between 30 and 4000 Hz is equally likely.
        const double f0 = std::exp2(rng.Real(std::log2(30.0), std::log2(4000.0)));
        s.step[0] = StepFor(f0, rate);
        s.step[1] = StepFor(f0 * (rng.Chance(60) ? 2.0 : rng.Real(1.1, 5.0)), rate);
        s.step[2] = StepFor(f0 * (rng.Chance(50) ? 3.0 : rng.Real(0.3, 7.0)), rate);
        s.amp[0] = rng.Chance(90) ? rng.Int(2000, 30000) : 0;
        s.amp[1] = rng.Chance(60) ? rng.Int(0, 15000) : 0;
        s.amp[2] = rng.Chance(40) ? rng.Int(0, 10000) : 0;
        s.noise = rng.Chance(40) ? rng.Int(0, 12000) : 0;
        s.seed = static_cast<uint32_t>(rng.Next() & 0x7FFFFFFF);
        // 256 makes the right channel equal to the left, and -256 inverts it. With one channel it
        // has no effect on the samples.
        s.skew = rng.Chance(50) ? 256 : rng.Int(-256, 256);
        s.silent = rng.Chance(20) ? rng.Int(0, s.frames) : 0;
        // Steps print as unsigned; keep them below 2^31 so they read back as int32.
        for (auto& step : s.step) step &= 0x7FFFFFFFu;

        int32_t rec[12];
        // Never above s.frames, so the record does not declare more frames than GvSynthesize
        // fills.
        rec[GV_SAMPLE_COUNT] = rng.Chance(90) ? s.frames : rng.Int(1, s.frames);
        rec[GV_SAMPLE_RATE] = rate;
        rec[GV_BITS] = s.bits;
        rec[GV_CHANNELS] = s.channels;
        rec[GV_BINS_PER_NOTE] = rng.Chance(40) ? rng.Int(1, 3) : rng.Int(1, 20);
        // Keeps notes times bins at 1800 or less: 20 bins allow up to 90 notes, 3 bins up to 100.
        rec[GV_NOTE_COUNT] = rng.Int(1, 1800 / rec[GV_BINS_PER_NOTE] < 100 ? 1800 / rec[GV_BINS_PER_NOTE] : 100);
        rec[GV_LOWEST_NOTE] = rng.Chance(90) ? rng.Int(0, 110 - (rec[GV_NOTE_COUNT] > 100 ? 100 : rec[GV_NOTE_COUNT]) / 2)
                                             : rng.Int(-2000, 2000);
        rec[GV_LEVEL_WINDOW] = rng.Chance(50) ? rng.Int(1, 100) : (rng.Chance(80) ? -rng.Int(0, 4000) : 0);
        rec[GV_CHANNEL_MODE] = rng.Int(0, 4);
        const int32_t frames = rng.Chance(15) ? 0 : rng.Int(1, 6);
        rec[GV_FRAME_COUNT] = frames;
        rec[GV_FRAME_START] = rng.Chance(85) ? rng.Int(0, rec[GV_SAMPLE_COUNT]) : rng.Int(-5000, rec[GV_SAMPLE_COUNT] + 5000);
        rec[GV_FRAME_STEP] = rng.Chance(80) ? rng.Int(0, rec[GV_SAMPLE_COUNT] / 4 + 1) : rng.Int(-3000, 3000);
        double ref = rng.Chance(80) ? refs[rng.Int(0, 4)] : rng.Real(100.0, 1000.0);
        bool plain = rng.Chance(15);
        // The plain call has no harmonic output, so bit 8 is left out here; if the random mask
        // sets it, GvRunAnalysis ignores it for plain cases.
        int32_t mask = plain ? 7 : 15;
        if (rng.Chance(15)) mask = rng.Int(0, 15);

        // Argument errors and allocation limits, with the outputs untouched.
        int32_t expectFail = 0;
        // Hits n = 5, 21, 37 and so on, which is 20 of the default 320 cases.
        if (n % 16 == 5) {
            switch (rng.Int(0, 8)) {
            case 0: rec[GV_BITS] = rng.Chance(50) ? 12 : 24; break;
            case 1: rec[GV_CHANNELS] = rng.Chance(50) ? 0 : 3; break;
            case 2: rec[GV_NOTE_COUNT] = -rng.Int(0, 5); break;
            case 3: rec[GV_BINS_PER_NOTE] = rng.Chance(50) ? 0 : 21; break;
            case 4: ref = rng.Chance(50) ? -440.0 : std::numeric_limits<double>::infinity(); break;
            case 5: ref = rng.Chance(50) ? 0.0 : std::numeric_limits<double>::quiet_NaN(); break;
            case 6: rec[GV_SAMPLE_RATE] = -rng.Int(0, 44100); break;
            // plain is cleared because the plain call takes only the first nine record fields, and
            // the frame count is the twelfth.
            case 7: rec[GV_FRAME_COUNT] = -rng.Int(1, 5); plain = false; break;  // negative size: 1
            default: rec[GV_NOTE_COUNT] = 1 << 20; rec[GV_BINS_PER_NOTE] = 20; rec[GV_FRAME_COUNT] = 1000; plain = false; break;
            }
            expectFail = 1;
        }
        const int32_t outFrames = plain ? 1 : (rec[GV_FRAME_COUNT] > 0 ? rec[GV_FRAME_COUNT] : 1);
        // Testing expectFail first also avoids the product for the huge case above, where 1000 *
        // 2^20 * 20 does not fit an int32. Otherwise 4 frames of 40 notes with 3 bins give 480
        // values, and a plain call gives 120.
        const int32_t spectrumCount = (expectFail || !(mask & 1)) ? 8 : outFrames * rec[GV_NOTE_COUNT] * rec[GV_BINS_PER_NOTE];
        PrintAnalysis(lib, plain, mask, s, rec, ref, spectrumCount);
    }
}

}  // namespace

// An argument that is not a number reads as 0, which leaves the version and conversion lines but
// no analyses.
int main(int argc, char** argv) {
    // The committed file has 320 analysis cases; more extend the same sequence.
    const int cases = argc > 1 ? std::atoi(argv[1]) : 320;
    const GvLibrary lib = mktest::LinkedLibrary();
    Rng rng;
    std::printf("# Golden vectors of morvik: inputs and exact outputs (format in golden_vectors.h).\n"
                "# Written by generate_golden.cpp from the Linux build; every build must reproduce them.\n");
    std::printf("V %d\n", lib.version());
    PrintConversions(lib, rng);
    PrintAnalyses(lib, rng, cases);
    return 0;
}
