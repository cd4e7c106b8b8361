// One frame's row of the semitone spectrum: every bin frequency of the grid
// probed on its pyramid level, scaled by pi/2 and saturated to 16 bits.
#include "engine/engine.h"
#include "math/math_fns.h"
#include "math/numeric.h"

namespace mk {

constexpr double kPi = 3.141592653589793;

void ComputeSpectrumFrame(Analysis& a, int32_t frame) {
    const MK_WaveParamEx& p = *a.param;
    const int32_t bins = p.binsPerNote;
    const int32_t centre = FrameCentre(p, frame);
    const double nyquistHz = p.sampleRate * 0.5;
    uint16_t* row = SpectrumRow(a, frame);

    int32_t k = -(bins / 2);  // bin i sits (i - B/2) / B semitones above lowestNote
    for (int32_t i = 0; i < a.rowLength; ++i, ++k) {
        // Evaluated left to right in doubles: k / B + lowestNote - 69.
        const double semitones = static_cast<double>(k) / bins + p.lowestNote - 69.0;
        const double freqHz = a.refFreq * Pow2(semitones / 12.0);
        int32_t value = 0;
        if (!(nyquistHz < freqHz)) {  // a bin exactly at half the rate is measured
            const double m = ProbeAt(a, centre, freqHz);
            value = TruncSaturate16(m * kPi * 0.5);
        }
        row[i] = static_cast<uint16_t>(value);
    }
}

}  // namespace mk
