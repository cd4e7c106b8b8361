// The voicing rule on synthetic sounds analysed by the core: silence, noise
// floors, noise bursts in rests, steady and quiet tones, a fade-out, two
// gains of one signal, and ranges computed with their context against one
// pass over the whole run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "morvik.h"
#include "morvik_track.h"
#include "signals.h"

namespace {

// Builds sounds in doubles, rounds them to 16-bit samples, has the core turn them into pitch,
// level and harmonic values per frame, and checks the voicing decisions made from those. A Signal
// is filled segment by segment, Pcm() rounds it, and Analyse() runs both libraries and returns a
// Track of parallel per-frame arrays. Tests compare a Track with expected time spans, with another
// Track, or with ranges recomputed from slices of it. Others hand the voicing function made-up
// arrays, or check the shared defaults and limits.
constexpr int32_t kRate = 44100;
constexpr int32_t kHop = 441;  // 10 ms

// Deterministic noise: uniform white from a 32-bit LCG, pinkened by a
// leaky integrator sum (about -3 dB per octave over the audio band).
struct Noise {
    uint32_t state;
    // The filter memories start at zero. The slowest keeps 0.99765 of itself per sample, a time
    // constant of about 425 samples, so the low end of the noise takes around 10 ms to build up.
    double b0 = 0, b1 = 0, b2 = 0;
    explicit Noise(uint32_t seed) : state(seed) {}
    double White() {
        // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same sequence on every
        // platform. Dividing by 2^31 and subtracting 1 maps the state to [-1, 1): 0 gives -1 and
        // 2^31 gives 0.
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state) / 2147483648.0 - 1.0;
    }
    double Pink() {
        const double w = White();
        b0 = 0.99765 * b0 + w * 0.0990460;
        b1 = 0.96300 * b1 + w * 0.2965164;
        b2 = 0.57000 * b2 + w * 1.0526913;
        return (b0 + b1 + b2 + w * 0.1848) * 0.25;
    }
};

// Peak amplitude in sample units for a level below full scale: 0 gives 32767, -6 about 16422 and
// -50 about 104.
double Dbfs(double db) { return 32767.0 * std::pow(10.0, db / 20.0); }

// A signal in doubles, built by segments, then rounded to 16 bits.
struct Signal {
    std::vector<double> x;
    explicit Signal(double seconds) : x(static_cast<size_t>(seconds * kRate), 0.0) {}
    size_t At(double s) const { return std::min(x.size(), static_cast<size_t>(s * kRate)); }
    // A harmonic tone at f0 with peak about amp, partials 1, 1/2, 1/3, 1/4.
    // The gain may fall by fadeDbPerSecond and ripple by +-rippleDb at rippleHz
    // (the beating of a room's reflections).
    void Tone(double from, double to, double f0, double amp, double fadeDbPerSecond = 0.0, double rippleDb = 0.0,
              double rippleHz = 0.0) {
        const double norm = amp / 1.6;
        for (size_t i = At(from); i < At(to); ++i) {
            const double t = static_cast<double>(i - At(from)) / kRate;
            const double ripple = rippleDb * std::sin(mktest::kTwoPi * rippleHz * t);
            const double g = norm * std::pow(10.0, (ripple - fadeDbPerSecond * t) / 20.0);
            double v = 0.0;
            for (int h = 1; h <= 4; ++h) v += std::sin(mktest::kTwoPi * f0 * h * i / kRate) / h;
            x[i] += g * v;
        }
    }
    // A sung tone at f0 with vibrato of +-cents at 5.5 Hz: sixteen partials
    // of equal amplitude (a bright voice with much of its energy above the
    // eighth partial), peak about amp, with 20 ms ramps.
    void SungTone(double from, double to, double f0, double amp, double cents) {
        const size_t a = At(from), b = At(to), ramp = kRate / 50;
        double phase = 0.0;
        for (size_t i = a; i < b; ++i) {
            const double t = static_cast<double>(i - a) / kRate;
            phase += f0 * std::pow(2.0, cents / 1200.0 * std::sin(mktest::kTwoPi * 5.5 * t)) / kRate;
            double v = 0.0;
            for (int h = 1; h <= 16; ++h) v += std::sin(mktest::kTwoPi * h * phase);
            const double g = std::min({1.0, static_cast<double>(i - a) / ramp, static_cast<double>(b - i) / ramp});
            x[i] += amp / 8.0 * g * v;
        }
    }
    // A pulse wave at f0 high for `duty` of each period, peak about amp
    // (0.5: a square wave, odd partials only), with 10 ms ramps.
    void Pulse(double from, double to, double f0, double amp, double duty) {
        const size_t a = At(from), b = At(to), ramp = kRate / 100;
        for (size_t i = a; i < b; ++i) {
            const double cycle = f0 * static_cast<double>(i - a) / kRate;
            const double v = (cycle - std::floor(cycle) < duty ? 1.0 : 0.0) - duty;  // no offset
            const double g = std::min({1.0, static_cast<double>(i - a) / ramp, static_cast<double>(b - i) / ramp});
            x[i] += amp * g * v;
        }
    }
    // Pink noise with RMS about rms over [from, to), with 10 ms ramps.
    void PinkNoise(double from, double to, double rms, uint32_t seed) {
        Noise n(seed);
        const size_t a = At(from), b = At(to), ramp = kRate / 100;
        for (size_t i = a; i < b; ++i) {
            double g = 1.0;
            if (i - a < ramp) g = static_cast<double>(i - a) / ramp;
            if (b - i < ramp) g = std::min(g, static_cast<double>(b - i) / ramp);
            x[i] += g * rms * 3.0 * n.Pink();
        }
    }
    void WhiteNoise(double from, double to, double peak, uint32_t seed) {
        Noise n(seed);
        const size_t a = At(from), b = At(to);
        for (size_t i = a; i < b; ++i) {
            const double env = std::sin(3.141592653589793 * (i - a) / (b - a));  // a smooth burst
            x[i] += peak * env * n.White();
        }
    }
    // A snare-like hit at `from`: white noise peaking at `amp` and falling
    // 150 dB/s, over a 200 Hz ring peaking at `ringAmp` that falls 80 dB/s
    // with noise of half its amplitude (the wires), for 300 ms.
    void Hit(double from, double amp, double ringAmp, uint32_t seed) {
        Noise n(seed);
        for (size_t i = At(from); i < At(from + 0.3); ++i) {
            const double t = static_cast<double>(i - At(from)) / kRate;
            const double ring = std::sin(mktest::kTwoPi * 200.0 * t) + 0.5 * n.White();
            x[i] += amp * std::pow(10.0, -150.0 * t / 20.0) * n.White() +
                    ringAmp * std::pow(10.0, -80.0 * t / 20.0) * ring;
        }
    }
    std::vector<int16_t> Pcm(double gainDb = 0.0) const {
        std::vector<int16_t> out(x.size());
        const double g = std::pow(10.0, gainDb / 20.0);
        for (size_t i = 0; i < x.size(); ++i) {
            out[i] = static_cast<int16_t>(std::lround(std::max(-32768.0, std::min(32767.0, x[i] * g))));
        }
        return out;
    }
};

struct Track {
    std::vector<int32_t> pitch, level, harmonic;
    std::vector<double> confidence;
    std::vector<uint8_t> voiced;
    int32_t Frames() const { return static_cast<int32_t>(pitch.size()); }
    double Time(int32_t k) const { return static_cast<double>(k) * kHop / kRate; }
};

// A negative threshold selects the library's default, which leaves 0.0 usable as a real threshold.
MKT_VoicingParam Param(double threshold = -1.0) {
    MKT_Defaults d;
    MKT_GetDefaults(&d);
    return MKT_VoicingParam{kRate, kHop, threshold < 0 ? d.voicingThreshold : threshold};
}

// The core's per-frame outputs at the tool's defaults, then the voicing.
Track Analyse(const std::vector<int16_t>& pcm) {
    MKT_Defaults d;
    MKT_GetDefaults(&d);
    const int32_t count = static_cast<int32_t>(pcm.size());
    // Hops needed to cover the samples, rounded up: 3 s is 132300 samples, and 132299 / 441 + 1 =
    // 300 frames. Needs at least one sample.
    const int32_t frames = (count - 1) / kHop + 1;
    MK_WaveParamEx p = mktest::Record(count, kRate, 16, 1, d.lowestNote, d.noteCount, d.binsPerNote, 0, kHop,
                                      frames, d.levelWindow, d.channelMode);
    Track t;
    t.pitch.resize(frames);
    t.level.resize(frames);
    t.harmonic.resize(frames);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used
    // in a function returning a Track. A failure is recorded and the voicing still runs.
    EXPECT_EQ(MK_AnalyzeWaveDataEx(pcm.data(), nullptr, t.pitch.data(), t.level.data(), t.harmonic.data(), &p,
                                   d.refFreq),
              MK_OK);
    t.confidence.resize(frames);
    t.voiced.resize(frames);
    const MKT_VoicingParam vp = Param();
    EXPECT_EQ(MKT_ComputeVoicing(t.level.data(), t.harmonic.data(), t.pitch.data(), frames, 0, frames, &vp,
                                 t.confidence.data(), t.voiced.data()),
              MKT_OK);
    return t;
}

// Frames whose centre lies in [from, to) seconds.
struct Span {
    double from, to;
    bool voiced;
};

// The signal is held as a function, so it is built only when its case runs. Frames outside all
// spans get no expected decision, which leaves room around onsets and ends where either is
// acceptable.
struct SignalCase {
    const char* name;
    Signal (*make)();
    std::vector<Span> expect;  // every frame inside each span must have this decision
};

Signal Silence() { return Signal(3.0); }
Signal NoiseFloor() {
    Signal s(4.0);
    s.PinkNoise(0.0, 4.0, Dbfs(-50), 1);
    return s;
}
Signal BurstInRest() {
    Signal s(4.5);
    s.Tone(0.0, 1.5, 220.0, Dbfs(-6));
    s.WhiteNoise(2.2, 2.35, Dbfs(-15), 2);  // 150 ms, peak -15 dBFS
    s.Tone(3.0, 4.5, 330.0, Dbfs(-6));
    s.PinkNoise(0.0, 4.5, Dbfs(-70), 3);
    return s;
}
// With no rest anywhere, the rule has no quiet stretch to compare with, yet all 1200 frames must
// be voiced.
Signal SteadyTone() {
    Signal s(12.0);
    s.Tone(0.0, 12.0, 196.0, Dbfs(-3));
    return s;
}
// Same nominal -50 dBFS as NoiseFloor(), which must be unvoiced throughout, so the level alone
// cannot settle the decision.
Signal QuietTone() {
    Signal s(3.0);
    s.Tone(0.0, 3.0, 440.0, Dbfs(-50));
    return s;
}
Signal QuietToneOverNoise() {
    Signal s(5.0);
    s.Tone(0.5, 2.0, 440.0, Dbfs(-50));
    s.Tone(3.0, 4.5, 294.0, Dbfs(-50));
    s.PinkNoise(0.0, 5.0, Dbfs(-85), 4);
    return s;
}
// The tone is at about -33 dBFS at 1.5 s and -63 dBFS at 2.5 s; the table leaves the second
// between them open. Some 3 s after the onset it falls below half a sample step and rounds to
// digital silence.
Signal FadeOut() {
    Signal s(6.0);
    s.Tone(0.5, 6.0, 262.0, Dbfs(-3), 30.0);  // 30 dB per second: -60 dB after 2 s
    return s;
}

Signal ReleaseIntoTail() {
    Signal s(4.0);
    s.Tone(0.5, 2.0, 262.0, Dbfs(-6));
    s.Tone(2.0, 4.0, 262.0, Dbfs(-6), 60.0);  // the tail of a room: 60 dB per second
    s.PinkNoise(0.0, 4.0, Dbfs(-80), 5);
    return s;
}
// A melody note over a bass two octaves below it and 15 dB quieter that
// decays by 6 dB/s, released into a room's tail: when the core's pitch
// leaves the tail for the bass, the melody's rest goes on.
Signal ReleaseOverBass() {
    Signal s(3.5);
    s.Tone(0.5, 2.0, 440.0, Dbfs(-6));
    s.Tone(2.0, 3.5, 440.0, Dbfs(-6), 60.0);
    s.Tone(0.4, 2.9, 110.0, Dbfs(-21), 6.0);
    s.PinkNoise(0.0, 3.5, Dbfs(-80), 9);
    return s;
}
// A plucked melody note (falling 10 dB/s from its attack, so no held level
// and no release) stopped at 1.5 s, over a bass two octaves below it and
// 20 dB quieter that holds through the melody's rest.
Signal PluckOverBass() {
    Signal s(3.0);
    s.Tone(0.5, 1.5, 440.0, Dbfs(-6), 10.0);
    s.Tone(0.4, 3.0, 110.0, Dbfs(-26));
    s.PinkNoise(0.0, 3.0, Dbfs(-80), 13);
    return s;
}
// A melody that leaps down an octave to a note 9 dB quieter: a melody's
// leap, not an accompaniment below it.
Signal OctaveLeapDown() {
    Signal s(3.0);
    s.Tone(0.5, 1.5, 523.0, Dbfs(-6));
    s.Tone(1.5, 2.5, 261.5, Dbfs(-15));
    s.PinkNoise(0.0, 3.0, Dbfs(-80), 14);
    return s;
}
// A tone beating by +-2 dB at 20 Hz (a room's reflections), released into
// a tail of 50 dB/s that beats as well: the beats are no held level of 3 dB
// frame by frame, only over the 40 ms envelope.
Signal ReleaseIntoBeatingTail() {
    Signal s(4.0);
    s.Tone(0.5, 2.0, 392.0, Dbfs(-6), 0.0, 2.0, 20.0);
    s.Tone(2.0, 4.0, 392.0, Dbfs(-6), 50.0, 2.0, 20.0);
    s.PinkNoise(0.0, 4.0, Dbfs(-80), 7);
    return s;
}
// A note re-struck 10 dB quieter at its pitch without a gap: the fall is
// no release, since the new level holds.
Signal QuieterRestrike() {
    Signal s(4.0);
    s.Tone(0.5, 2.0, 294.0, Dbfs(-6));
    s.Tone(2.0, 3.5, 294.0, Dbfs(-16));
    s.PinkNoise(0.0, 4.0, Dbfs(-80), 8);
    return s;
}
// A plucked note: a fast fall after the attack, a pause of 200 ms, then a
// fall of 40 dB/s; the pause is no held level, so the fall is no release.
Signal PluckWithPause() {
    Signal s(3.0);
    s.Tone(0.5, 0.65, 196.0, Dbfs(-6), 60.0);
    s.Tone(0.65, 0.85, 196.0, Dbfs(-15));
    s.Tone(0.85, 2.0, 196.0, Dbfs(-15), 40.0);
    s.PinkNoise(0.0, 3.0, Dbfs(-80), 9);
    return s;
}
// Snare-like hits alone, every 0.5 s: their rings are pitched but are no
// melody.
Signal SnareHits() {
    Signal s(4.0);
    for (int i = 0; i < 6; ++i) s.Hit(0.5 + 0.5 * i, Dbfs(-6), Dbfs(-12), 20 + i);
    s.PinkNoise(0.0, 4.0, Dbfs(-80), 10);
    return s;
}
// A legato melody of seven tones with a snare-like hit on every beat,
// 6 dB below it: the melody goes on through the hits.
Signal MelodyWithHits() {
    Signal s(4.0);
    const double notes[] = {262.0, 294.0, 330.0, 349.0, 392.0, 440.0, 494.0};
    for (int i = 0; i < 7; ++i) s.Tone(0.25 + 0.5 * i, 0.75 + 0.5 * i, notes[i], Dbfs(-6));
    for (int i = 0; i < 14; ++i) s.Hit(0.35 + 0.25 * i, Dbfs(-12), Dbfs(-20), 40 + i);
    s.PinkNoise(0.0, 4.0, Dbfs(-80), 11);
    return s;
}
// A bright held tone (sixteen equal partials: a harmonic share of about
// 35 %) with a snare-like hit every 0.5 s, 6 dB below it: the hit's noise
// takes the harmonic share below 30 % while the tone's partials go on.
Signal BrightToneWithHits() {
    Signal s(4.0);
    s.SungTone(0.25, 3.75, 330.0, Dbfs(-12), 0.0);
    for (int i = 0; i < 6; ++i) s.Hit(0.6 + 0.5 * i, Dbfs(-18), Dbfs(-46), 40 + i);
    s.PinkNoise(0.0, 4.0, Dbfs(-80), 12);
    return s;
}
// The bright tone of 8 s after a rest of 0.5 s, with a snare-like hit every
// 0.5 s 6 dB above it (noise-like frames all along), then another rest:
// the quietest level between the hits is the tone's own, so the tone is
// above the noise only against a rest's floor.
Signal BrightToneWithLoudHits() {
    Signal s(9.0);
    s.SungTone(0.5, 8.5, 330.0, Dbfs(-12), 0.0);
    for (int i = 0; i < 16; ++i) s.Hit(0.75 + 0.5 * i, Dbfs(-6), Dbfs(-46), 60 + i);
    s.PinkNoise(0.0, 9.0, Dbfs(-80), 13);
    return s;
}
Signal DecayIntoNoiseFloor() {
    Signal s(4.0);
    s.Tone(0.5, 3.5, 220.0, Dbfs(-6), 12.0);  // a struck note: 12 dB per second for 3 s
    s.PinkNoise(0.0, 4.0, Dbfs(-50), 6);
    return s;
}

Signal SquareAndPulse() {
    Signal s(5.0);
    s.Pulse(0.3, 2.3, 147.0, Dbfs(-6), 0.5);   // a clarinet-like square wave
    s.Pulse(2.7, 4.7, 330.0, Dbfs(-6), 0.2);   // a pulse wave of 20 %
    return s;
}

// A legato phrase of 8.4 s with no rest, sung with +-60 cents of vibrato
// (a harmonic share of about 33 %), its notes within 6 dB of each other
// over a faint noise floor: the quietest level near every frame is the
// phrase's own.
Signal SungPhrase() {
    Signal s(8.4);
    const double f0[] = {294.0, 330.0, 262.0, 294.0, 349.0, 294.0};
    const double db[] = {-6.0, -10.0, -9.0, -7.0, -8.0, -6.0};
    for (int i = 0; i < 6; ++i) s.SungTone(1.4 * i, std::min(8.4, 1.4 * (i + 1) + 0.02), f0[i], Dbfs(db[i]), 60.0);
    s.PinkNoise(0.0, 8.4, Dbfs(-60), 7);
    return s;
}

const SignalCase kCases[] = {
    {"a legato phrase sung with +-60 cents of vibrato", SungPhrase,
     {{0.05, 1.35, true}, {1.45, 2.75, true}, {2.85, 4.15, true}, {4.25, 5.55, true}, {5.65, 6.95, true},
      {7.05, 8.35, true}}},
    {"a square wave and a pulse wave held for 2 s each", SquareAndPulse,
     {{0.0, 0.25, false}, {0.35, 2.25, true}, {2.4, 2.65, false}, {2.75, 4.65, true}, {4.8, 5.0, false}}},
    {"a held tone released into a tail of 60 dB/s", ReleaseIntoTail,
     {{0.55, 1.95, true}, {2.25, 4.0, false}}},
    {"a held tone released into a tail of 50 dB/s, beating by +-2 dB", ReleaseIntoBeatingTail,
     {{0.55, 1.95, true}, {2.35, 4.0, false}}},
    {"a held tone over a quieter bass, released: the bass in the rest", ReleaseOverBass,
     {{0.55, 1.95, true}, {2.4, 2.85, false}}},
    {"a plucked note over a quieter bass two octaves below: the bass in the rest", PluckOverBass,
     {{0.55, 1.45, true}, {1.6, 2.4, false}}},
    {"a melody leaping down an octave to a note 9 dB quieter", OctaveLeapDown, {{0.55, 2.45, true}}},
    {"a tone re-struck 10 dB quieter without a gap", QuieterRestrike, {{0.55, 3.45, true}, {3.6, 4.0, false}}},
    {"a plucked note with a pause in its decay", PluckWithPause, {{0.0, 0.45, false}, {0.55, 1.25, true}}},
    {"snare-like hits with a 200 Hz ring, alone", SnareHits, {{0.0, 4.0, false}}},
    {"a melody with a snare-like hit on every beat", MelodyWithHits, {{0.3, 3.7, true}}},
    {"a bright held tone with a snare-like hit every 0.5 s", BrightToneWithHits, {{0.3, 3.7, true}}},
    {"a tone decaying by 12 dB/s for 3 s over a noise floor", DecayIntoNoiseFloor,
     {{0.0, 0.45, false}, {0.55, 3.0, true}, {3.6, 4.0, false}}},
    {"digital silence", Silence, {{0.0, 3.0, false}}},
    {"a pink noise floor at -50 dBFS alone", NoiseFloor, {{0.0, 4.0, false}}},
    {"a 150 ms white noise burst at -15 dBFS in a rest", BurstInRest,
     {{0.05, 1.45, true}, {1.6, 2.9, false}, {3.05, 4.45, true}}},
    {"a steady tone with no rest, 12 s", SteadyTone, {{0.0, 12.0, true}}},
    {"a harmonic tone at -50 dBFS alone", QuietTone, {{0.0, 3.0, true}}},
    {"tones at -50 dBFS over pink noise at -85 dBFS", QuietToneOverNoise,
     {{0.0, 0.45, false}, {0.55, 1.95, true}, {2.1, 2.9, false}, {3.05, 4.45, true}, {4.6, 5.0, false}}},
    {"a tone fading by 30 dB per second", FadeOut,
     {{0.0, 0.45, false}, {0.55, 1.5, true}, {2.5, 6.0, false}}},
};

TEST(Voicing, SyntheticSignals) {
    for (const SignalCase& c : kCases) {
        const Track t = Analyse(c.make().Pcm());
        for (const Span& span : c.expect) {
            // Counting the wrong frames and keeping the first gives one message per span, with the
            // values behind the first wrong decision, instead of one per frame.
            int32_t wrong = 0, first = -1;
            for (int32_t k = 0; k < t.Frames(); ++k) {
                if (t.Time(k) < span.from || t.Time(k) >= span.to) continue;
                if ((t.voiced[k] != 0) != span.voiced) {
                    if (first < 0) first = k;
                    ++wrong;
                }
            }
            EXPECT_EQ(wrong, 0) << c.name << ": " << wrong << " frames in " << span.from << "-" << span.to
                                << " s are not " << (span.voiced ? "voiced" : "unvoiced") << ", first at frame "
                                << first << " (confidence " << (first >= 0 ? t.confidence[first] : 0.0)
                                << ", level " << (first >= 0 ? t.level[first] : 0) << ", harmonic "
                                << (first >= 0 ? t.harmonic[first] : 0) << ")";
        }
        // Covers the frames between the spans too. A NaN fails both comparisons, so it is caught
        // as well.
        for (int32_t k = 0; k < t.Frames(); ++k) {
            ASSERT_TRUE(t.confidence[k] >= 0.0 && t.confidence[k] <= 1.0) << c.name << " frame " << k;
        }
    }
}


// A fade switches from voiced to unvoiced once, with no flicker.
TEST(Voicing, FadeOutEndsOnce) {
    const Track t = Analyse(FadeOut().Pcm());
    int32_t changes = 0;
    // Two changes alone could also mean on, off, on. The spans for this signal in the table above
    // exclude that by requiring unvoiced frames at both ends.
    for (int32_t k = 1; k < t.Frames(); ++k) changes += t.voiced[k] != t.voiced[k - 1];
    EXPECT_EQ(changes, 2);  // on at the onset, off once in the fade
}

// Six one-second notes start every 1.4 s, each 3 dB below the one before, from -4 down to -19
// dBFS. The noise burst falls in the first rest, between 1.3 and 1.7 s.
Signal Melody() {
    Signal s(9.0);
    const double notes[] = {196.0, 247.0, 294.0, 392.0, 330.0, 262.0};
    for (int i = 0; i < 6; ++i) s.Tone(0.3 + 1.4 * i, 0.3 + 1.4 * i + 1.0, notes[i], Dbfs(-4 - 3 * i));
    s.WhiteNoise(1.45, 1.6, Dbfs(-20), 7);
    s.PinkNoise(0.0, 9.0, Dbfs(-55), 8);
    return s;
}

// The same music 24 dB quieter, its noise floor too: nearly the same decisions.
TEST(Voicing, GainIndependent) {
    const Signal s = Melody();
    const Track loud = Analyse(s.Pcm(0.0));
    const Track quiet = Analyse(s.Pcm(-24.0));
    ASSERT_EQ(loud.Frames(), quiet.Frames());
    int32_t differ = 0, voicedFrames = 0;
    for (int32_t k = 0; k < loud.Frames(); ++k) {
        differ += loud.voiced[k] != quiet.voiced[k];
        voicedFrames += loud.voiced[k];
    }
    // Guards against a hollow pass in which both versions are wholly unvoiced. The notes fill 6 of
    // the 9 seconds, so well over half of the 900 frames should be voiced.
    EXPECT_GT(voicedFrames, loud.Frames() / 2);
    // Up to 9 of the 900 frames may differ, since rounding to 16 bits does not scale with the
    // gain: the noise floor shrinks from about 58 sample units to about 4.
    EXPECT_LE(differ, loud.Frames() / 100) << differ << " of " << loud.Frames() << " frames differ";
}

using VoicingRule = int32_t (*)(const int32_t*, const int32_t*, const int32_t*, int32_t, int32_t, int32_t,
                                const MKT_VoicingParam*, double*, uint8_t*);
using ContextRule = int32_t (*)(const MKT_VoicingParam*, int32_t*, int32_t*);

// The rule over all frames of a track, into its confidence and voiced.
void Decide(Track& t, VoicingRule rule) {
    const MKT_VoicingParam vp = Param();
    t.confidence.assign(t.pitch.size(), -1.0);
    t.voiced.assign(t.pitch.size(), 7);
    ASSERT_EQ(rule(t.level.data(), t.harmonic.data(), t.pitch.data(), t.Frames(), 0, t.Frames(), &vp,
                   t.confidence.data(), t.voiced.data()),
              MKT_OK);
}

// Ranges computed with their context equal one pass over the whole run,
// wherever the cuts fall, for the file rule and the live rule.
TEST(Voicing, RangesWithContextEqualOnePass) {
    const struct {
        const char* name;
        VoicingRule rule;
        ContextRule context;
        int32_t maxAfter;  // frames: a few seconds (file), 100 ms (live)
    } kRules[] = {{"file rule", MKT_ComputeVoicing, MKT_GetVoicingContext, 1000},
                  {"live rule", MKT_ComputeLiveVoicing, MKT_GetLiveVoicingContext, 10}};
    const Track analysed = Analyse(Melody().Pcm());
    for (const auto& r : kRules) {
        SCOPED_TRACE(r.name);
        Track whole = analysed;
        Decide(whole, r.rule);
        const MKT_VoicingParam vp = Param();
        int32_t before = -1, after = -1;
        ASSERT_EQ(r.context(&vp, &before, &after), MKT_OK);
        ASSERT_GT(before, 0);
        ASSERT_GT(after, 0);
        EXPECT_LT(before, 1000);  // a few seconds of 10 ms frames
        EXPECT_LE(after, r.maxAfter);
        const int32_t n = whole.Frames();
        for (int32_t chunk : {1, 7, 100, 333, n}) {
            for (int32_t first = 0; first < n; first += chunk) {
                const int32_t count = std::min(chunk, n - first);
                const int32_t from = std::max(0, first - before);
                const int32_t to = std::min(n, first + count + after);
                std::vector<double> conf(count, -1.0);
                std::vector<uint8_t> voiced(count, 7);
                ASSERT_EQ(r.rule(whole.level.data() + from, whole.harmonic.data() + from, whole.pitch.data() + from,
                                 to - from, first - from, count, &vp, conf.data(), voiced.data()),
                          MKT_OK);
                for (int32_t k = 0; k < count; ++k) {
                    ASSERT_EQ(conf[k], whole.confidence[first + k]) << "chunk " << chunk << " frame " << first + k;
                    ASSERT_EQ(voiced[k], whole.voiced[first + k]) << "chunk " << chunk << " frame " << first + k;
                }
            }
        }
    }
}

Signal OnsetAfterSilence() {
    Signal s(3.0);
    s.Tone(1.0, 3.0, 247.0, Dbfs(-6));
    s.PinkNoise(0.0, 3.0, Dbfs(-70), 11);
    return s;
}
Signal Release() {
    Signal s(3.0);
    s.Tone(0.5, 2.0, 330.0, Dbfs(-6));
    s.PinkNoise(0.0, 3.0, Dbfs(-80), 12);
    return s;
}
Signal ShortSteadyTone() {
    Signal s(4.0);
    s.Tone(0.0, 4.0, 196.0, Dbfs(-3));
    return s;
}

// The live rule on synthetic sounds: each frame's decision made from the
// frames up to its look-ahead (MKT_GetLiveVoicingContext) equals the one
// made from the whole track, and has the expected value.
TEST(LiveVoicing, SyntheticCasesDecidedAtTheLatency) {
    const SignalCase kLiveCases[] = {
        {"an onset after silence", OnsetAfterSilence, {{0.0, 0.95, false}, {1.05, 2.95, true}}},
        {"a steady tone with no rest, 4 s", ShortSteadyTone, {{0.0, 4.0, true}}},
        {"a 150 ms white noise burst at -15 dBFS in a rest", BurstInRest,
         {{0.05, 1.45, true}, {1.6, 2.9, false}, {3.05, 4.45, true}}},
        {"a release into silence", Release, {{0.0, 0.45, false}, {0.55, 1.95, true}, {2.05, 3.0, false}}},
        {"a tone fading by 30 dB per second", FadeOut, {{0.0, 0.45, false}, {0.55, 1.5, true}, {2.5, 6.0, false}}},
        {"a held tone released into a tail of 60 dB/s", ReleaseIntoTail, {{0.55, 1.95, true}, {2.25, 4.0, false}}},
        {"a held tone released into a tail of 50 dB/s, beating by +-2 dB", ReleaseIntoBeatingTail,
         {{0.55, 1.95, true}, {2.35, 4.0, false}}},
        {"a held tone over a quieter bass, released: the bass in the rest", ReleaseOverBass,
         {{0.55, 1.95, true}, {2.4, 2.85, false}}},
        {"a plucked note over a quieter bass two octaves below: the bass in the rest", PluckOverBass,
         {{0.55, 1.45, true}, {1.6, 2.4, false}}},
        {"a melody leaping down an octave to a note 9 dB quieter", OctaveLeapDown, {{0.55, 2.45, true}}},
        {"a tone re-struck 10 dB quieter without a gap", QuieterRestrike, {{0.55, 3.45, true}, {3.6, 4.0, false}}},
        {"a plucked note with a pause in its decay", PluckWithPause, {{0.0, 0.45, false}, {0.55, 1.25, true}}},
        {"snare-like hits with a 200 Hz ring, alone", SnareHits, {{0.0, 4.0, false}}},
        {"a melody with a snare-like hit on every beat", MelodyWithHits, {{0.3, 3.7, true}}},
        {"a bright held tone with a snare-like hit every 0.5 s", BrightToneWithHits, {{0.3, 3.7, true}}},
        {"a tone decaying by 12 dB/s for 3 s over a noise floor", DecayIntoNoiseFloor,
         {{0.0, 0.45, false}, {0.55, 3.0, true}, {3.6, 4.0, false}}},
        // The rest before it keeps its floor for 9 s.
        {"a bright tone of 8 s with a louder hit every 0.5 s, after a rest", BrightToneWithLoudHits,
         {{1.0, 1.2, true}, {4.0, 4.2, true}, {6.5, 6.7, true}, {7.5, 7.7, true}, {8.0, 8.2, true}}},
        // Its first 3 s are the stream's start: too little behind them to
        // tell that no noise floor shows (only the loudest note passes).
        {"a legato phrase sung with +-60 cents of vibrato", SungPhrase,
         {{0.05, 1.35, true}, {3.05, 4.15, true}, {4.25, 5.55, true}, {5.65, 6.95, true}, {7.05, 8.35, true}}},
    };
    const MKT_VoicingParam vp = Param();
    int32_t before = 0, after = 0;
    ASSERT_EQ(MKT_GetLiveVoicingContext(&vp, &before, &after), MKT_OK);
    EXPECT_EQ(after, 7);  // 70 ms at a 10 ms hop
    for (const SignalCase& c : kLiveCases) {
        SCOPED_TRACE(c.name);
        Track t = Analyse(c.make().Pcm());
        Decide(t, MKT_ComputeLiveVoicing);
        const int32_t n = t.Frames();
        for (int32_t k = 0; k < n; ++k) {
            // What a live input has when frame k is due: the frames up to k + after.
            const int32_t from = std::max(0, k - before), to = std::min(n, k + after + 1);
            double conf = -1.0;
            uint8_t voiced = 7;
            ASSERT_EQ(MKT_ComputeLiveVoicing(t.level.data() + from, t.harmonic.data() + from, t.pitch.data() + from,
                                             to - from, k - from, 1, &vp, &conf, &voiced),
                      MKT_OK);
            ASSERT_EQ(conf, t.confidence[k]) << "frame " << k;
            ASSERT_EQ(voiced, t.voiced[k]) << "frame " << k;
        }
        for (const Span& span : c.expect) {
            int32_t wrong = 0, first = -1;
            for (int32_t k = 0; k < n; ++k) {
                if (t.Time(k) < span.from || t.Time(k) >= span.to || (t.voiced[k] != 0) == span.voiced) continue;
                if (first < 0) first = k;
                ++wrong;
            }
            EXPECT_EQ(wrong, 0) << wrong << " frames in " << span.from << "-" << span.to << " s are not "
                                << (span.voiced ? "voiced" : "unvoiced") << ", first at frame " << first;
        }
    }
}

// The live rule reads the same cues: on a melody with a noise burst and a
// noise floor it decides nearly every frame as the file rule does.
TEST(LiveVoicing, AgreesWithTheFileRule) {
    Track file = Analyse(Melody().Pcm());
    Track live = file;
    Decide(live, MKT_ComputeLiveVoicing);
    int32_t differ = 0;
    for (int32_t k = 0; k < file.Frames(); ++k) differ += file.voiced[k] != live.voiced[k];
    EXPECT_LE(differ, file.Frames() / 50) << differ << " of " << file.Frames() << " frames differ";
}

// A long note whose level swings by 4 dB frame by frame (its envelope
// holds within 3 dB), released into a tail that ripples: the release is
// seen only at the tail's ripple peaks, where the held span's last frame
// lies in a trough of the swing. The note was held long before its span,
// so that frame is read on its envelope and the tail is unvoiced (file and
// live rules), the note voiced.
TEST(Voicing, ReleaseAfterASwingingNote) {
    const int32_t frames = 400, release = 203;
    const int32_t swing[8] = {20000, 20000, 19000, 16000, 12500, 12500, 16000, 19000};
    const double ripple[8] = {1.0, 0.92, 0.85, 0.8, 0.78, 0.8, 0.85, 0.92};
    std::vector<int32_t> pitch(frames, 6700), level(frames, 0), harmonic(frames, 0);
    for (int32_t k = 50; k < frames; ++k) {
        level[k] = k < release ? swing[(k - 50) % 8]
                               : static_cast<int32_t>(9000.0 * std::pow(10.0, -0.15 * (k - release) / 20.0) *
                                                      ripple[(k - release) % 8]);  // 15 dB/s
        harmonic[k] = level[k] * 3 / 5;
    }
    const MKT_VoicingParam vp = Param();
    for (VoicingRule rule : {MKT_ComputeVoicing, MKT_ComputeLiveVoicing}) {
        std::vector<uint8_t> voiced(frames, 7);
        ASSERT_EQ(rule(level.data(), harmonic.data(), pitch.data(), frames, 0, frames, &vp, nullptr, voiced.data()),
                  MKT_OK);
        for (int32_t k = 60; k < release - 5; ++k) EXPECT_EQ(voiced[k], 1) << "note frame " << k;
        for (int32_t k = release + 15; k < release + 80; ++k) EXPECT_EQ(voiced[k], 0) << "tail frame " << k;
    }
}

// Confidence rises with the harmonic sum and with the level against the
// loudest level nearby; the threshold moves the decision.
TEST(Voicing, ConfidenceMonotoneAndThreshold) {
    const int32_t frames = 50;
    std::vector<int32_t> pitch(frames, 5700), level(frames, 20000), harmonic(frames);
    for (int32_t k = 0; k < frames; ++k) harmonic[k] = 240 * k;  // shares up to 0.59, below the plausible ceiling's reach
    std::vector<double> conf(frames);
    const MKT_VoicingParam vp = Param();
    ASSERT_EQ(MKT_ComputeVoicing(level.data(), harmonic.data(), pitch.data(), frames, 0, frames, &vp, conf.data(),
                                 nullptr),
              MKT_OK);
    for (int32_t k = 1; k < frames; ++k) EXPECT_GE(conf[k], conf[k - 1]) << k;
    EXPECT_EQ(conf[0], 0.0);
    EXPECT_GT(conf[frames - 1], 0.9);

    std::vector<uint8_t> none(frames, 7), all(frames, 7);
    const MKT_VoicingParam never = Param(1.0), always = Param(0.0);  // the ends of the range
    ASSERT_EQ(MKT_ComputeVoicing(level.data(), harmonic.data(), pitch.data(), frames, 0, frames, &never, nullptr,
                                 none.data()),
              MKT_OK);
    ASSERT_EQ(MKT_ComputeVoicing(level.data(), harmonic.data(), pitch.data(), frames, 0, frames, &always, nullptr,
                                 all.data()),
              MKT_OK);
    EXPECT_EQ(std::count(none.begin(), none.end(), 0), frames);
    EXPECT_EQ(std::count(all.begin(), all.end(), 1), frames);
}

// Out-of-range inputs have a meaning; bad arguments are refused with nothing written.
TEST(Voicing, Arguments) {
    std::vector<int32_t> pitch = {INT32_MIN, INT32_MAX, 0, -5, 6900};
    std::vector<int32_t> level = {-1, INT32_MAX, 70000, 0, 30000};
    std::vector<int32_t> harmonic = {INT32_MIN, -3, INT32_MAX, 65535, 20000};
    std::vector<double> conf(5, -1.0);
    std::vector<uint8_t> voiced(5, 7);
    const MKT_VoicingParam vp = Param();
    ASSERT_EQ(MKT_ComputeVoicing(level.data(), harmonic.data(), pitch.data(), 5, 0, 5, &vp, conf.data(),
                                 voiced.data()),
              MKT_OK);
    for (int k = 0; k < 5; ++k) {
        EXPECT_TRUE(conf[k] >= 0.0 && conf[k] <= 1.0) << k;
        EXPECT_LE(voiced[k], 1) << k;
    }

    struct BadCall {
        int32_t frameCount, firstFrame, outCount;
        MKT_VoicingParam param;
        bool nullInput;
        const char* why;
    };
    const double nan = std::nan("");
    const BadCall kBad[] = {
        {5, 0, 5, {0, kHop, 0.5}, false, "sample rate 0"},
        {5, 0, 5, {kRate, -1, 0.5}, false, "negative step"},
        {5, 0, 5, {kRate, kHop, nan}, false, "NaN threshold"},
        {5, 0, 5, {kRate, kHop, INFINITY}, false, "infinite threshold"},
        {5, 0, 5, {kRate, kHop, -0.001}, false, "threshold below 0"},
        {5, 0, 5, {kRate, kHop, 1.001}, false, "threshold above 1"},
        {5, 0, 5, {kRate, kHop, 0.5}, true, "null level"},
        {-1, 0, 0, {kRate, kHop, 0.5}, false, "negative frame count"},
        {5, -1, 2, {kRate, kHop, 0.5}, false, "negative first frame"},
        {5, 3, 3, {kRate, kHop, 0.5}, false, "range beyond the frames"},
        {5, 1, -1, {kRate, kHop, 0.5}, false, "negative count"},
        {5, INT32_MAX, INT32_MAX, {kRate, kHop, 0.5}, false, "a range end beyond int32"},
    };
    using Rule = int32_t (*)(const int32_t*, const int32_t*, const int32_t*, int32_t, int32_t, int32_t,
                             const MKT_VoicingParam*, double*, uint8_t*);
    for (const Rule rule : {Rule{MKT_ComputeVoicing}, Rule{MKT_ComputeLiveVoicing}}) {
        const char* const which = rule == MKT_ComputeVoicing ? "file rule: " : "live rule: ";
        for (const BadCall& b : kBad) {
            std::vector<double> c(5, -1.0);
            EXPECT_EQ(rule(b.nullInput ? nullptr : level.data(), harmonic.data(), pitch.data(), b.frameCount,
                           b.firstFrame, b.outCount, &b.param, c.data(), nullptr),
                      MKT_ERR_ARGUMENT)
                << which << b.why;
            EXPECT_EQ(c[0], -1.0) << which << b.why;
        }
        EXPECT_EQ(rule(level.data(), harmonic.data(), pitch.data(), 5, 0, 5, nullptr, nullptr, nullptr),
                  MKT_ERR_ARGUMENT)
            << which;
        EXPECT_EQ(rule(level.data(), harmonic.data(), pitch.data(), 5, 5, 0, &vp, conf.data(), nullptr), MKT_OK)
            << which;
        EXPECT_EQ(rule(nullptr, nullptr, nullptr, 0, 0, 0, &vp, conf.data(), nullptr), MKT_OK)
            << which << "empty arrays may be null";
    }

    // Extreme rates and steps give a bounded context.
    int32_t before = 0;
    const MKT_VoicingParam fine = {INT32_MAX, 1, 0.5}, coarse = {1, INT32_MAX, 0.5}, bad = {kRate, 0, 0.5};
    ASSERT_EQ(MKT_GetVoicingContext(&fine, &before, nullptr), MKT_OK);
    EXPECT_GT(before, 0);
    ASSERT_EQ(MKT_GetVoicingContext(&coarse, nullptr, &before), MKT_OK);
    EXPECT_GE(before, 1);
    EXPECT_EQ(MKT_GetVoicingContext(&bad, &before, nullptr), MKT_ERR_ARGUMENT);
    EXPECT_EQ(MKT_GetVoicingContext(nullptr, &before, nullptr), MKT_ERR_ARGUMENT);
    int32_t after = 0;
    ASSERT_EQ(MKT_GetLiveVoicingContext(&fine, &before, &after), MKT_OK);
    EXPECT_GT(before, after);
    ASSERT_EQ(MKT_GetLiveVoicingContext(&coarse, &before, &after), MKT_OK);
    EXPECT_GE(after, 1);
    EXPECT_EQ(MKT_GetLiveVoicingContext(&bad, &before, nullptr), MKT_ERR_ARGUMENT);
    EXPECT_EQ(MKT_GetLiveVoicingContext(nullptr, nullptr, &after), MKT_ERR_ARGUMENT);
}

// The shared limits hold the shared defaults: a client that keeps to them
// accepts what it starts from.
TEST(Defaults, LieWithinTheSharedLimits) {
    // A null pointer is reported as an argument error by each of the getters for defaults, limits
    // and grid limits.
    EXPECT_EQ(MKT_GetLimits(nullptr), MKT_ERR_ARGUMENT);
    MKT_Defaults d;
    MKT_Limits l;
    ASSERT_EQ(MKT_GetDefaults(&d), MKT_OK);
    ASSERT_EQ(MKT_GetLimits(&l), MKT_OK);
    EXPECT_EQ(l.refFreqMin, 200.0);
    EXPECT_EQ(l.refFreqMax, 1000.0);
    EXPECT_EQ(l.levelWindowMaxSeconds, 1.0);
    EXPECT_TRUE(l.refFreqMin <= d.refFreq && d.refFreq <= l.refFreqMax);
    EXPECT_GE(d.levelWindow, 1);  // windows per second: at most 1 s each
    EXPECT_EQ(MKT_GetGridLimits(nullptr), MKT_ERR_ARGUMENT);
    MKT_GridLimits g;
    ASSERT_EQ(MKT_GetGridLimits(&g), MKT_OK);
    EXPECT_EQ(g.hopMaxSeconds, 60.0);
    EXPECT_EQ(g.hopMaxSamples, 60000000.0);
    EXPECT_TRUE(g.lowestNoteMin == 0 && g.lowestNoteMax == 127 && g.noteCountMin == 1 && g.noteCountMax == 128);
    EXPECT_TRUE(g.lowestNoteMin <= d.lowestNote && d.lowestNote <= g.lowestNoteMax);
    EXPECT_TRUE(g.noteCountMin <= d.noteCount && d.noteCount <= g.noteCountMax);
    EXPECT_TRUE(0.0 < d.hopSeconds && d.hopSeconds <= g.hopMaxSeconds);
}

// The shared defaults make a record the core accepts.
TEST(Defaults, FillARecordTheCoreAccepts) {
    EXPECT_EQ(MKT_GetDefaults(nullptr), MKT_ERR_ARGUMENT);
    MKT_Defaults d;
    ASSERT_EQ(MKT_GetDefaults(&d), MKT_OK);
    // The defaults are pinned to exact values, so changing one in the library means changing it
    // here too.
    EXPECT_EQ(d.hopSeconds, 0.010);
    EXPECT_EQ(d.lowestNote, 36);
    EXPECT_EQ(d.noteCount, 60);
    EXPECT_EQ(d.binsPerNote, 1);
    EXPECT_EQ(d.refFreq, 440.0);
    EXPECT_EQ(d.levelWindow, 100);
    EXPECT_EQ(d.channelMode, 0);
    // Strictly inside 0..1, because a threshold of 0 voices every frame and one above 1 voices
    // none.
    EXPECT_TRUE(d.voicingThreshold > 0.0 && d.voicingThreshold < 1.0);
    // Checks that the linked library and the header used to build the test carry the same version.
    EXPECT_EQ(MKT_GetVersion(), MKT_VERSION_NUMBER);
}

}  // namespace
