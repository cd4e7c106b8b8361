// Option defaults from MKT_GetDefaults, so the tool and the Python module
// start from the same settings.
#include "run/tool_defaults.h"

#include <cstdio>

#include "morvik_track.h"
#include "run/note_names.h"

namespace morvik_cli {

AnalysisOptions DefaultAnalysisOptions() {
    MKT_Defaults d;
    MKT_GetDefaults(&d);
    AnalysisOptions o;
    char text[64];
    std::snprintf(text, sizeof text, "%gms", d.hopSeconds * 1000.0);
    o.hop = text;
    o.lowest = NoteName(d.lowestNote);
    o.notes = std::to_string(d.noteCount);
    o.bins = std::to_string(d.binsPerNote);
    o.ref = ShortestText(d.refFreq);
    o.channel = MKT_ChannelName(d.channelMode);  // the companion's word of its default
    o.levelWindow = std::to_string(d.levelWindow);
    o.voicingThreshold = ShortestText(d.voicingThreshold);
    return o;
}

}  // namespace morvik_cli
