// One period of the sine in 1024 entries, built the way the analysis defines
// it: a quarter period from an accumulated angle, mirrored, then negated.
#include "engine/engine.h"
#include "math/math_fns.h"

namespace mk {

// 2 pi / 1024 as written: the angle grows by repeated addition of this step,
// not as k x step, so the rounding of every addition is part of the table.
constexpr double kSineStep = 0.006135923151542565;

void BuildSineTable(double* table) {
    double angle = 0.0;
    for (int k = 0; k <= 256; ++k) {
        table[k] = Sine(angle);
        table[512 - k] = table[k];
        angle += kSineStep;
    }
    // The second half is the negated first; entry 512 becomes -0.0.
    for (int k = 0; k < 512; ++k) table[512 + k] = -table[k];
}

}  // namespace mk
