// The plugin's parameters (what a host shows as controls) and their
// translation into the companion's stream and note tracker settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "morvik_track.h"

namespace morvik_vamp {

// One control as the host shows it.
struct ControlSpec {
    const char* identifier;
    const char* name;
    const char* description;
    const char* unit;
    float minValue;
    float maxValue;
    float defaultValue;
    bool whole;                           // quantised to whole numbers
    std::vector<std::string> valueNames;  // one per whole value from minValue, or none
};

// The controls in the order the host lists them, with the companion's
// defaults and limits.
enum Control { kLowestNote, kNoteCount, kBinsPerNote, kRefFreq, kVoicingThreshold, kChannelFold, kControlCount };
const std::vector<ControlSpec>& ControlSpecs();

// A value the host sets, within the control's range and, for a whole
// control, rounded to the nearest whole number (halves up); NaN takes the
// default.
float ClampControl(Control control, float value);

// Everything one run needs: the stream's record and the note tracker's.
struct RunSettings {
    MKT_StreamParam stream;
    MKT_NoteParam notes;
};

// The settings of a run from the control values, the host's sample rate,
// channels and step (the hop: frame k is centred on sample k x step).
// False with the reason when the host's choices do not fit.
bool ResolveRunSettings(const float (&controls)[kControlCount], float inputSampleRate, size_t channels,
                        size_t stepSize, RunSettings& run, std::string& why);

// The hop of the companion's default at this rate, in samples (at least 1):
// the step size the plugin asks the host for.
size_t DefaultStepSize(float inputSampleRate);

}  // namespace morvik_vamp
