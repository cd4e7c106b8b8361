// One period of the sine in 1024 entries, defined the way the analysis reads
// it: a quarter period from an accumulated angle, mirrored, then negated.
// ComputeSineTable forms it so; every call copies the same values from
// kSineTableValues (sine_table_values.h, printed by
// tests/support/gen_sine_table.cpp from ComputeSineTable), which costs
// a copy instead of 257 double-double sines a call. A unit test holds the two
// equal bit for bit.
#include <cstring>

#include "engine/engine.h"
#include "engine/sine_table_values.h"
#include "math/math_fns.h"

namespace mk {

// 2 pi / 1024 as written: the angle grows by repeated addition of this step,
// not as k x step, so the rounding of every addition is part of the table.
constexpr double kSineStep = 0.006135923151542565;

void ComputeSineTable(double* table) {
    double angle = 0.0;
    for (int k = 0; k <= 256; ++k) {
        table[k] = Sine(angle);
        table[512 - k] = table[k];
        angle += kSineStep;
    }
    // The second half is the negated first; entry 512 becomes -0.0.
    for (int k = 0; k < 512; ++k) table[512 + k] = -table[k];
}

static_assert(sizeof(kSineTableValues) == kSineTableSize * sizeof(double), "one entry per table index");

void BuildSineTable(double* table) { std::memcpy(table, kSineTableValues, sizeof(kSineTableValues)); }

}  // namespace mk
