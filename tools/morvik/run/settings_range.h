// The range the companion library accepts for one analysis setting, for
// the help texts and messages that state it.
#pragma once

#include <cstdint>

namespace morvik_cli {

struct SettingsRange {
    double least, most;
};

// The bounds of an MKT_FIELD_ (bins per note, the voicing threshold, the
// channel mode, the lowest note, ...) as MKT_ResolveSettings refuses a value
// outside every range; {0, 0} for a field it cannot name.
SettingsRange AcceptedRange(int32_t field);

}  // namespace morvik_cli
