// Fuzz target for the two analysis functions. The input chooses the entry
// point, the outputs wanted, every field of the record (extremes included),
// refFreq, the buffer's contents and alignment, and optionally the heap request
// from which on the heap is exhausted. The buffer holds exactly sampleCount frames of the record's
// format, so AddressSanitizer sees any read past it; the outputs are exactly
// as long as the call may write. Sizes are capped so one input runs in
// milliseconds. After the call the documented contract is checked: the
// result code, untouched outputs on failure, the record, nothing left alive,
// outputs in range; then two more calls must agree with it: its last frame
// analysed alone, and the call on the folded 16-bit mono signal.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "alloc_fault.h"
#include "fuzz_bytes.h"
#include "morvik.h"

namespace {

constexpr int32_t kMaxSamples = 4096;
constexpr int64_t kMaxSpectrum = 1024;  // frames x notes x bins of a call that runs
constexpr int32_t kMaxFrames = 8;
constexpr uint16_t kSpectrumFill = 0xBEEF;
constexpr int32_t kOutputFill = 0x5A5A5A5A;

using mkfuzz::Require;

bool FormatKnown(const MK_WaveParamEx& p) {
    return (p.bitsPerSample == 8 || p.bitsPerSample == 16) && (p.channels == 1 || p.channels == 2);
}

// The documented checks, in any order: which records the call must reject.
bool PassesChecks(const void* wave, const MK_WaveParamEx& p, double refFreq) {
    return wave != nullptr && refFreq > 0.0 && !std::isinf(refFreq) && p.sampleCount > 0 && p.sampleRate > 0 &&
           FormatKnown(p) && p.noteCount > 0 && p.binsPerNote >= 1 && p.binsPerNote <= 20;
}

// frames x notes x bins of an accepted record (notes > 0, bins 1..20), or -1
// when frames is negative or the product exceeds INT32_MAX.
int64_t SpectrumSize(int64_t frames, const MK_WaveParamEx& p) {
    if (frames < 0) return -1;
    const int64_t framesByNotes = frames * p.noteCount;  // both below 2^31
    if (framesByNotes > INT32_MAX) return -1;
    const int64_t total = framesByNotes * p.binsPerNote;
    return total > INT32_MAX ? -1 : total;
}

// Shrinks a record that the call would accept and run to the fuzzing budget;
// records the call rejects, or answers with 1 for their size, stay as drawn.
// A frame can cost a few passes over the whole buffer (windows of absurd
// pitches are cut only by its ends), so frames are capped as well as bins.
void FitBudget(MK_WaveParamEx& p, bool plainEntry) {
    if (p.sampleCount > kMaxSamples) p.sampleCount = 1 + (p.sampleCount - 1) % kMaxSamples;
    int64_t frames = plainEntry || p.frameCount == 0 ? 1 : p.frameCount;
    if (frames <= 0) return;
    const int64_t total = SpectrumSize(frames, p);
    if (total < 0) return;
    if (frames > kMaxFrames) {
        frames = 1 + (frames - 1) % kMaxFrames;
        p.frameCount = static_cast<int32_t>(frames);
    }
    if (total <= kMaxSpectrum) return;
    const int64_t maxNotes = std::max<int64_t>(1, kMaxSpectrum / (frames * p.binsPerNote));
    if (p.noteCount > maxNotes) p.noteCount = static_cast<int32_t>(1 + (p.noteCount - 1) % maxNotes);
}

int32_t PickFormatField(mkfuzz::ByteReader& in, int32_t common, int32_t other) {
    const uint8_t selector = in.Byte();
    if (selector < 120) return common;
    if (selector < 240) return other;
    return in.Int(-4, 32);
}

void FillSamples(std::vector<uint8_t>& bytes, size_t offset, const MK_WaveParamEx& p, int source,
                 mkfuzz::ByteReader& in) {
    uint8_t* out = bytes.data() + offset;
    const size_t n = bytes.size() - offset;
    if (source == 1) {  // a tone, so that the pitch stages see structure
        const double freqHz = in.Real(20.0, 8000.0);
        const double amplitude = 128.0 * in.Byte();
        const int32_t perFrame = p.channels;
        for (int32_t i = 0; i < p.sampleCount; ++i) {
            for (int32_t c = 0; c < perFrame; ++c) {
                const double phase = 6.283185307179586 * freqHz * i / p.sampleRate + c;
                const int32_t s = std::isfinite(phase) ? static_cast<int32_t>(amplitude * std::sin(phase)) : 0;
                const size_t slot = static_cast<size_t>(i) * perFrame + c;
                if (p.bitsPerSample == 16) {
                    out[2 * slot] = static_cast<uint8_t>(s & 0xff);
                    out[2 * slot + 1] = static_cast<uint8_t>((s >> 8) & 0xff);
                } else {
                    out[slot] = static_cast<uint8_t>((s >> 8) + 128);
                }
            }
        }
    } else if (source == 2) {
        std::memset(out, p.bitsPerSample == 8 ? 128 : 0, n);
    } else if (in.Remaining() > 0) {  // the rest of the input, repeated
        const size_t have = in.Remaining();
        for (size_t i = 0; i < n; ++i) out[i] = in.Rest()[i % have];
    }
}

// The 16-bit mono signal the analysis works on, folded by the documented
// table from the caller's buffer.
std::vector<int16_t> FoldedSignal(const uint8_t* bytes, const MK_WaveParamEx& p) {
    std::vector<int16_t> mono(static_cast<size_t>(p.sampleCount));
    auto sample16 = [&](size_t slot) {
        return static_cast<int32_t>(static_cast<int16_t>(bytes[2 * slot] | (bytes[2 * slot + 1] << 8)));
    };
    for (size_t i = 0; i < mono.size(); ++i) {
        int32_t v;
        if (p.channels == 1) {
            v = p.bitsPerSample == 16 ? sample16(i) : (bytes[i] - 128) * 256;
        } else if (p.bitsPerSample == 16) {
            const int32_t l = sample16(2 * i), r = sample16(2 * i + 1);
            v = p.channelMode == 0 ? (l + r) / 2 : p.channelMode == 1 ? (l - r) / 2 : p.channelMode == 2 ? l : r;
        } else {
            const int32_t l = bytes[2 * i], r = bytes[2 * i + 1];
            v = p.channelMode == 0 ? (l + r - 256) * 128
                : p.channelMode == 1 ? (l - r) * 128
                : p.channelMode == 2 ? (l - 128) * 256
                                     : (r - 128) * 256;
        }
        mono[i] = static_cast<int16_t>(v);
    }
    return mono;
}

template <typename T>
bool AllEqual(const std::vector<T>& v, T value) {
    for (const T& x : v) {
        if (x != value) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    mkfuzz::ByteReader in(data, size);
    const uint8_t outputs = in.Byte();
    const bool plainEntry = outputs & 1;
    const bool wantSpectrum = outputs & 2, wantPitch = outputs & 4, wantLevel = outputs & 8;
    const bool wantHarmonic = (outputs & 16) && !plainEntry;
    const size_t misalign = (outputs & 32) ? 1 : 0;
    const uint8_t signal = in.Byte();
    const int source = signal & 3;
    const bool nullWave = (signal & 0x1c) == 0x1c;
    const uint8_t failChoice = in.Byte();
    const int64_t failAt = failChoice < 200 ? 0 : 1 + failChoice % 12;

    MK_WaveParamEx p;
    p.sampleCount = in.Int(1, kMaxSamples);
    p.sampleRate = in.Int(1, 200000);
    p.bitsPerSample = PickFormatField(in, 16, 8);
    p.channels = PickFormatField(in, 1, 2);
    p.lowestNote = in.Int(-100, 200);
    p.noteCount = in.Int(1, 96);
    p.binsPerNote = in.Int(1, 20);
    p.levelWindow = in.Int(-5000, 500);
    p.channelMode = in.Int(-1, 4);
    p.frameStart = in.Int(-100, kMaxSamples + 100);
    p.frameStep = in.Int(-1000, 1000);
    p.frameCount = in.Int(-2, kMaxFrames);
    const double refFreq = in.Real(1.0, 20000.0);

    // Only a record the call accepts fixes the buffer's size; any other gets
    // a small buffer, which a rejected call must not read at all.
    const bool accepted = PassesChecks(&p, p, refFreq);
    if (accepted) FitBudget(p, plainEntry);
    size_t waveBytes = 16;
    if (accepted) {
        waveBytes = static_cast<size_t>(p.sampleCount) * static_cast<size_t>(p.channels) *
                    static_cast<size_t>(p.bitsPerSample / 8);
    }
    std::vector<uint8_t> storage(waveBytes + misalign);
    FillSamples(storage, misalign, p, accepted ? source : 0, in);
    const void* wave = nullWave ? nullptr : storage.data() + misalign;

    // What the call is to do with this record.
    const int64_t frames = plainEntry || p.frameCount == 0 ? 1 : p.frameCount;
    const int64_t total = accepted ? SpectrumSize(frames, p) : -1;
    const bool sizeFits = total >= 0;
    const bool runs = accepted && !nullWave && sizeFits;
    std::vector<uint16_t> spectrum(runs ? static_cast<size_t>(total) : 1, kSpectrumFill);
    const size_t perFrameLength = runs ? static_cast<size_t>(frames) : 1;
    std::vector<int32_t> pitch(perFrameLength, kOutputFill), level(perFrameLength, kOutputFill),
        harmonic(perFrameLength, kOutputFill);
    uint16_t* spectrumOut = wantSpectrum ? spectrum.data() : nullptr;
    int32_t* pitchOut = wantPitch ? pitch.data() : nullptr;
    int32_t* levelOut = wantLevel ? level.data() : nullptr;
    int32_t* harmonicOut = wantHarmonic ? harmonic.data() : nullptr;

    const MK_WaveParamEx before = p;
    // The heap runs out from the chosen request on: the fast path's fallback
    // then fails too, so any failed request means result 1.
    mktest::ResetAllocations(failAt, /*exhausted=*/true);
    int32_t result;
    if (plainEntry) {
        MK_WaveParam plain;
        std::memcpy(&plain, &p, sizeof plain);
        const MK_WaveParam plainBefore = plain;
        result = MK_AnalyzeWaveData(wave, spectrumOut, pitchOut, levelOut, &plain, refFreq);
        Require(std::memcmp(&plain, &plainBefore, sizeof plain) == 0);
    } else {
        result = MK_AnalyzeWaveDataEx(wave, spectrumOut, pitchOut, levelOut, harmonicOut, &p, refFreq);
        MK_WaveParamEx expected = before;
        if (before.frameCount == 0) {
            expected.frameStart = before.sampleCount / 2;
            expected.frameStep = 0;
            expected.frameCount = 1;
        }
        Require(std::memcmp(&p, &expected, sizeof p) == 0);
    }
    Require(mktest::LiveBlocks() == 0);

    const bool failedRequest = failAt > 0 && failAt <= mktest::AllocationRequests();
    const int32_t expectedResult = !accepted || nullWave ? MK_ERR_ARGUMENT
                                   : !sizeFits || failedRequest ? MK_ERR_MEMORY
                                                                : MK_OK;
    // After a failed request the fast path falls back to the plain run,
    // which may need nothing more from the heap (a spectrum written into the
    // caller's buffer, pyramid levels of no samples): then the call succeeds,
    // and the checks below compare its outputs with calls that fail nothing.
    const bool fallbackSucceeded = failedRequest && sizeFits && expectedResult == MK_ERR_MEMORY && result == MK_OK;
    Require(result == expectedResult || fallbackSucceeded);
    if (result != MK_OK) {
        Require(AllEqual(spectrum, kSpectrumFill));
        Require(AllEqual(pitch, kOutputFill) && AllEqual(level, kOutputFill) && AllEqual(harmonic, kOutputFill));
        return 0;
    }
    for (size_t k = 0; k < perFrameLength; ++k) {
        if (levelOut) Require(level[k] >= 0 && level[k] <= 65535);
        if (harmonicOut) Require(harmonic[k] >= 0 && harmonic[k] <= 65535);
        if (!pitchOut) Require(pitch[k] == kOutputFill);
    }

    // Frames are independent, and no output depends on which others are
    // wanted: the last frame alone, centred where the record puts it, with
    // every output, repeats that frame.
    if (!plainEntry) {
        const size_t last = perFrameLength - 1;
        MK_WaveParamEx single = p;
        single.frameStart = static_cast<int32_t>(static_cast<uint32_t>(p.frameStart) +
                                                 static_cast<uint32_t>(last) * static_cast<uint32_t>(p.frameStep));
        single.frameCount = 1;
        const size_t row = static_cast<size_t>(p.noteCount) * static_cast<size_t>(p.binsPerNote);
        std::vector<uint16_t> rowAlone(row);
        int32_t pitchAlone, levelAlone, harmonicAlone;
        mktest::ResetAllocations();
        Require(MK_AnalyzeWaveDataEx(wave, rowAlone.data(), &pitchAlone, &levelAlone, &harmonicAlone, &single,
                                     refFreq) == MK_OK);
        if (spectrumOut) Require(std::equal(rowAlone.begin(), rowAlone.end(), spectrum.begin() + last * row));
        if (pitchOut) Require(pitchAlone == pitch[last]);
        if (levelOut) Require(levelAlone == level[last]);
        if (harmonicOut) Require(harmonicAlone == harmonic[last]);
    }

    // Apart from the level, the analysis sees only the mono signal: the
    // extended call on that signal as aligned 16-bit mono, one frame at the
    // middle for the nine-field call, gives the same outputs.
    const bool monoInput = p.bitsPerSample == 16 && p.channels == 1;
    if (!plainEntry && monoInput && !misalign) return 0;
    const std::vector<int16_t> mono = FoldedSignal(static_cast<const uint8_t*>(wave), p);
    MK_WaveParamEx monoRecord = p;
    monoRecord.bitsPerSample = 16;
    monoRecord.channels = 1;
    if (plainEntry) {
        monoRecord.frameStart = p.sampleCount / 2;
        monoRecord.frameStep = 0;
        monoRecord.frameCount = 1;
    }
    std::vector<uint16_t> spectrum2(spectrum.size());
    std::vector<int32_t> pitch2(perFrameLength), level2(perFrameLength), harmonic2(perFrameLength);
    mktest::ResetAllocations();
    Require(MK_AnalyzeWaveDataEx(mono.data(), spectrum2.data(), pitch2.data(), level2.data(), harmonic2.data(),
                                 &monoRecord, refFreq) == MK_OK);
    if (spectrumOut) Require(spectrum2 == spectrum);
    if (pitchOut) Require(pitch2 == pitch);
    if (harmonicOut) Require(harmonic2 == harmonic);
    if (levelOut && monoInput) Require(level2 == level);
    return 0;
}
