// Field ranges read off the companion's own refusal: a request of the
// shared defaults with one field outside every range (NaN; a channel mode
// below 0) is refused with that field's bounds in least and most.
#include "run/settings_range.h"

#include <cmath>

#include "morvik_track.h"

namespace morvik_cli {

SettingsRange AcceptedRange(int32_t field) {
    MKT_SettingsRequest q;
    MKT_GetDefaultRequest(&q);
    q.flags = MKT_SETTINGS_WITHOUT_RATE;
    const double nan = std::nan("");
    switch (field) {
        case MKT_FIELD_HOP: q.hop = nan; break;
        case MKT_FIELD_LOWEST: q.lowest = nan; break;
        case MKT_FIELD_HIGHEST: q.highest = nan; break;
        case MKT_FIELD_BINS: q.binsPerNote = nan; break;
        case MKT_FIELD_REF: q.refFreq = nan; break;
        case MKT_FIELD_LEVEL_WINDOW: q.levelWindow = nan; break;
        case MKT_FIELD_CHANNEL_MODE: q.channelMode = -1; break;
        case MKT_FIELD_VOICING_THRESHOLD: q.voicingThreshold = nan; break;
        default: return {0.0, 0.0};
    }
    MKT_Settings s;
    if (MKT_ResolveSettings(&q, &s) < MKT_REFUSED_NOT_A_NUMBER || s.field != field) return {0.0, 0.0};
    return {s.least, s.most};
}

}  // namespace morvik_cli
