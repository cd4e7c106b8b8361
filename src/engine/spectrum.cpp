// One frame's row of the semitone spectrum: every bin frequency of the grid
// probed on its pyramid level, scaled by pi/2 and saturated to 16 bits.
#include "engine/engine.h"
#include "engine/formulas.h"

namespace mk {

void ComputeSpectrumFrame(Analysis& a, int32_t frame) {
    const MK_WaveParamEx& p = *a.param;
    const int32_t centre = FrameCentre(p, frame);
    uint16_t* row = SpectrumRow(a, frame);
    for (int32_t i = 0; i < a.rowLength; ++i) {
        const double freqHz = BinFrequency(p, a.refFreq, i);
        row[i] = BinMeasured(p, freqHz) ? SpectrumValue(ProbeAt(a, centre, freqHz)) : 0;
    }
}

}  // namespace mk
