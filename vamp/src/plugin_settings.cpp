// Controls and their translation. The defaults and ranges come from the
// companion (MKT_GetDefaults, MKT_GetLimits, MKT_GetGridLimits), so the
// plugin offers what the tool and the Python module accept.
#include "plugin_settings.h"

#include <cmath>

#include "note_names.h"

namespace morvik_vamp {

namespace {

MKT_Defaults Defaults() {
    MKT_Defaults d;
    MKT_GetDefaults(&d);
    return d;
}

std::vector<std::string> NoteNames(int32_t first, int32_t last) {
    std::vector<std::string> names;
    for (int32_t n = first; n <= last; ++n) names.push_back(morvik_cli::NoteName(n));
    return names;
}

std::vector<ControlSpec> MakeSpecs() {
    const MKT_Defaults d = Defaults();
    MKT_Limits limits;
    MKT_GetLimits(&limits);
    MKT_GridLimits grid;
    MKT_GetGridLimits(&grid);
    std::vector<ControlSpec> specs(kControlCount);
    specs[kLowestNote] = {"lowest", "Lowest note", "The first note of the semitone grid (MIDI note number)",
                          "MIDI note", static_cast<float>(grid.lowestNoteMin), static_cast<float>(grid.lowestNoteMax),
                          static_cast<float>(d.lowestNote), true, NoteNames(grid.lowestNoteMin, grid.lowestNoteMax)};
    specs[kNoteCount] = {"notes", "Number of notes", "Semitone notes in the grid, from the lowest note up", "notes",
                         static_cast<float>(grid.noteCountMin), static_cast<float>(grid.noteCountMax),
                         static_cast<float>(d.noteCount), true, {}};
    specs[kBinsPerNote] = {"bins", "Bins per note", "Spectrum bins per semitone", "bins", 1.0f, 20.0f,
                           static_cast<float>(d.binsPerNote), true, {}};
    specs[kRefFreq] = {"ref", "Reference frequency", "Frequency of A4 (MIDI note 69)", "Hz",
                       static_cast<float>(limits.refFreqMin), static_cast<float>(limits.refFreqMax),
                       static_cast<float>(d.refFreq), false, {}};
    specs[kVoicingThreshold] = {"threshold", "Voicing threshold",
                                "Confidence at or above which a frame counts as voiced", "", 0.0f, 1.0f,
                                static_cast<float>(d.voicingThreshold), false, {}};
    specs[kChannelFold] = {"channel", "Channel fold", "How a stereo input becomes one signal (ignored for mono)", "",
                           0.0f, 3.0f, static_cast<float>(d.channelMode), true, {"mix", "side", "left", "right"}};
    return specs;
}

// A whole control's value (already within its range) as an int32.
int32_t WholeValue(float value) { return static_cast<int32_t>(std::floor(static_cast<double>(value) + 0.5)); }

}  // namespace

const std::vector<ControlSpec>& ControlSpecs() {
    static const std::vector<ControlSpec> specs = MakeSpecs();
    return specs;
}

float ClampControl(Control control, float value) {
    const ControlSpec& spec = ControlSpecs()[control];
    if (std::isnan(value)) return spec.defaultValue;
    if (value < spec.minValue) value = spec.minValue;
    if (value > spec.maxValue) value = spec.maxValue;
    return spec.whole ? static_cast<float>(WholeValue(value)) : value;
}

size_t DefaultStepSize(float inputSampleRate) {
    const double hop = std::floor(Defaults().hopSeconds * static_cast<double>(inputSampleRate) + 0.5);
    if (!(hop >= 1.0)) return 1;              // also NaN
    if (hop > 6.0e7) return 60000000;         // far beyond any rate a host gives
    return static_cast<size_t>(hop);          // whole and in range
}

bool ResolveRunSettings(const float (&controls)[kControlCount], float inputSampleRate, size_t channels,
                        size_t stepSize, RunSettings& run, std::string& why) {
    const double rate = static_cast<double>(inputSampleRate);
    if (!(rate >= 1.0 && rate <= 1000000.0) || rate != std::floor(rate)) {
        why = "the sample rate must be a whole number of Hz from 1 to 1000000";
        return false;
    }
    if (channels < 1 || channels > 2) {
        why = "the plugin takes one or two channels";
        return false;
    }
    MKT_GridLimits grid;
    MKT_GetGridLimits(&grid);
    const int32_t sampleRate = static_cast<int32_t>(rate);
    // The voicing rule and the note tracker take a step of 1 ms or more.
    const size_t shortest = static_cast<size_t>(sampleRate / 1000);
    if (stepSize < 1 || stepSize < shortest || static_cast<double>(stepSize) > grid.hopMaxSeconds * rate) {
        why = "the step size (the hop) must be at least 1 ms (" + std::to_string(shortest > 0 ? shortest : 1) +
              " samples) and at most " + std::to_string(static_cast<int64_t>(grid.hopMaxSeconds)) + " s";
        return false;
    }
    const MKT_Defaults d = Defaults();
    MKT_StreamParam& s = run.stream;
    s = MKT_StreamParam{};
    s.firstCentre = 0;
    s.frameCount = 0;  // every frame centred before the end of the sound
    s.refFreq = ClampControl(kRefFreq, controls[kRefFreq]);
    s.voicingThreshold = ClampControl(kVoicingThreshold, controls[kVoicingThreshold]);
    s.sampleRate = sampleRate;
    s.bitsPerSample = 16;
    s.channels = static_cast<int32_t>(channels);
    s.channelMode = channels == 2 ? WholeValue(ClampControl(kChannelFold, controls[kChannelFold])) : 0;
    s.lowestNote = WholeValue(ClampControl(kLowestNote, controls[kLowestNote]));
    s.noteCount = WholeValue(ClampControl(kNoteCount, controls[kNoteCount]));
    s.binsPerNote = WholeValue(ClampControl(kBinsPerNote, controls[kBinsPerNote]));
    s.levelWindow = d.levelWindow;
    s.frameStep = static_cast<int32_t>(stepSize);  // at most 60 s at 1 MHz, checked above
    s.flags = MKT_STREAM_SPECTRUM | MKT_STREAM_VOICING;
    // Eight frames per core call, the core's fast block, as the tool's
    // live input does.
    s.batchFrames = 8;

    MKT_NoteParam& n = run.notes;
    n = MKT_NoteParam{};
    n.sampleRate = s.sampleRate;
    n.frameStep = s.frameStep;
    n.lowestNote = s.lowestNote;
    n.noteCount = s.noteCount;
    n.binsPerNote = s.binsPerNote;
    n.firstSeconds = 0.0;
    return true;
}

}  // namespace morvik_vamp
