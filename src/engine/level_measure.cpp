// Peak level: the largest sample magnitude of the caller's unconverted buffer
// in a window around the frame centre at least two periods of the pitch long,
// doubled and limited to 0..65535. Reads the raw buffer; owns nothing.
#include "engine/engine.h"
#include "math/numeric.h"

namespace mk {

namespace {

// Sample s of the raw buffer as read: signed 16-bit little-endian, or the
// unsigned byte. Byte access keeps the read independent of alignment.
inline int32_t RawSample(const uint8_t* raw, int32_t bits, int64_t s) {
    if (bits == 8) return raw[s];
    const uint32_t bitsLE = static_cast<uint32_t>(raw[2 * s]) | (static_cast<uint32_t>(raw[2 * s + 1]) << 8);
    return static_cast<int16_t>(bitsLE);
}

}  // namespace

int32_t MeasurePeakLevel(const Analysis& a, int32_t frame, int32_t cent) {
    const MK_WaveParamEx& p = *a.param;
    // Window arithmetic is 64-bit: levelWindow + sampleRate and -levelWindow
    // would overflow 32 bits for extreme records, and must not move the scan.
    int64_t window;
    if (p.levelWindow > 0) {
        window = (static_cast<int64_t>(p.levelWindow) + p.sampleRate - 1) / p.levelWindow;  // rounded up
    } else {
        window = -static_cast<int64_t>(p.levelWindow);
    }
    const int32_t twoPeriods = TruncToInt32(2.0 * p.sampleRate / CentToFreq(a.refFreq, cent));
    if (window < twoPeriods) window = twoPeriods;
    if (window > p.sampleCount) window = p.sampleCount;
    int64_t start = static_cast<int64_t>(FrameCentre(p, frame)) - window / 2;
    if (start < 0) start = 0;
    if (start + window >= p.sampleCount) window = p.sampleCount - start;  // may become empty

    int32_t hi = -32768, lo = 32767;
    const int64_t first = start * p.channels;
    const int64_t last = (start + (window > 0 ? window : 0)) * p.channels;
    for (int64_t s = first; s < last; ++s) {  // both channels of every frame
        const int32_t v = RawSample(a.raw, p.bitsPerSample, s);
        // Both bounds see every sample: the first one raises hi and lowers lo.
        if (v > hi) hi = v;
        if (v < lo) lo = v;
    }
    if (p.bitsPerSample == 8) {
        hi = (hi - 128) * 256;
        lo = (lo - 128) * 256;
    }
    const int64_t hiMagnitude = hi < 0 ? -static_cast<int64_t>(hi) : hi;
    const int64_t loMagnitude = lo < 0 ? -static_cast<int64_t>(lo) : lo;
    const int64_t doubled = 2 * (hiMagnitude > loMagnitude ? hiMagnitude : loMagnitude);
    return doubled > 65535 ? 65535 : static_cast<int32_t>(doubled);
}

}  // namespace mk
