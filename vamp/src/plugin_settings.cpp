// Controls and their translation. The defaults, the ranges and every check
// are the companion's (MKT_GetDefaultRequest, MKT_GetLimits,
// MKT_GetGridLimits, and MKT_ResolveSettings for the ranges no limits record
// holds), so the plugin takes and refuses what the tool and the Python
// module take and refuse.
#include "plugin_settings.h"

#include <cmath>
#include <cstdio>

#include "note_text.h"

namespace morvik_vamp {

namespace {

MKT_SettingsRequest DefaultRequest() {
    MKT_SettingsRequest r;
    MKT_GetDefaultRequest(&r);
    return r;
}

std::vector<std::string> NoteNames(int32_t first, int32_t last) {
    std::vector<std::string> names;
    for (int32_t n = first; n <= last; ++n) names.push_back(NoteText(n, 0));
    return names;
}

// The range the companion accepts for a field with no limits record of its
// own: a request whose field lies outside every range (NaN, a channel mode
// below 0) is refused with the field's bounds in least and most.
struct Range {
    float least, most;
};
Range AcceptedRange(int32_t field) {
    MKT_SettingsRequest q = DefaultRequest();
    q.flags = MKT_SETTINGS_WITHOUT_RATE;
    if (field == MKT_FIELD_BINS) q.binsPerNote = std::nan("");
    if (field == MKT_FIELD_VOICING_THRESHOLD) q.voicingThreshold = std::nan("");
    if (field == MKT_FIELD_CHANNEL_MODE) q.channelMode = -1;
    MKT_Settings s;
    if (MKT_ResolveSettings(&q, &s) < MKT_REFUSED_NOT_A_NUMBER || s.field != field) return {0.0f, 0.0f};
    return {static_cast<float>(s.least), static_cast<float>(s.most)};
}

std::vector<ControlSpec> MakeSpecs() {
    const MKT_SettingsRequest d = DefaultRequest();  // the grid as a lowest note and a count
    MKT_Limits limits;
    MKT_GetLimits(&limits);
    MKT_GridLimits grid;
    MKT_GetGridLimits(&grid);
    std::vector<ControlSpec> specs(kControlCount);
    specs[kLowestNote] = {"lowest", "Lowest note", "The first note of the semitone grid (MIDI note number)",
                          "MIDI note", static_cast<float>(grid.lowestNoteMin), static_cast<float>(grid.lowestNoteMax),
                          static_cast<float>(d.lowest), true, NoteNames(grid.lowestNoteMin, grid.lowestNoteMax)};
    specs[kNoteCount] = {"notes", "Number of notes", "Semitone notes in the grid, from the lowest note up", "notes",
                         static_cast<float>(grid.noteCountMin), static_cast<float>(grid.noteCountMax),
                         static_cast<float>(d.highest), true, {}};
    const Range bins = AcceptedRange(MKT_FIELD_BINS);
    specs[kBinsPerNote] = {"bins", "Bins per note", "Spectrum bins per semitone", "bins", bins.least, bins.most,
                           static_cast<float>(d.binsPerNote), true, {}};
    specs[kRefFreq] = {"ref", "Reference frequency", "Frequency of A4 (MIDI note 69)", "Hz",
                       static_cast<float>(limits.refFreqMin), static_cast<float>(limits.refFreqMax),
                       static_cast<float>(d.refFreq), false, {}};
    const Range threshold = AcceptedRange(MKT_FIELD_VOICING_THRESHOLD);
    specs[kVoicingThreshold] = {"threshold", "Voicing threshold",
                                "Confidence at or above which a frame counts as voiced", "", threshold.least,
                                threshold.most, static_cast<float>(d.voicingThreshold), false, {}};
    // One name per mode the companion accepts (the core's channelMode 0..3).
    const Range channel = AcceptedRange(MKT_FIELD_CHANNEL_MODE);
    specs[kChannelFold] = {"channel", "Channel fold", "How a stereo input becomes one signal (ignored for mono)", "",
                           channel.least, channel.most, static_cast<float>(d.channelMode), true,
                           {"mix", "side", "left", "right"}};
    return specs;
}

std::string Number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// The companion's refusal in words: the field, and the bounds it broke.
std::string RefusalText(int32_t code, const MKT_Settings& s) {
    std::string field = MKT_SettingsFieldName(s.field);
    if (s.field == MKT_FIELD_HOP) field = "the step size (the hop, in samples)";
    if (s.field == MKT_FIELD_HIGHEST) field = "the number of notes";
    switch (code) {
        case MKT_REFUSED_TOO_SMALL: return field + " must be at least " + Number(s.least);
        case MKT_REFUSED_TOO_LARGE: return field + " must be at most " + Number(s.most);
        case MKT_REFUSED_ABOVE_NOTE_127: return "the grid passes note 127 (G9): at most " + Number(s.most) + " notes";
        case MKT_REFUSED_ABOVE_NYQUIST:
            return "the grid's top bin lies above half the sample rate: at most " + Number(s.most) + " notes";
        case MKT_REFUSED_HOP_UNDER_1MS:
            return "the step size (the hop) must be at least 1 ms, " + Number(s.least) + " samples, for the notes";
        default: return field + " is refused (code " + std::to_string(code) + ")";
    }
}

// Frames per core call. A host wants the features of a whole file and no
// low latency, so the stream waits for many frames at once (fewer calls,
// each reading its margin of samples around the frames once): up to 1024
// frames, or as many as make 2^20 samples at long hops, at least 1.
int32_t BatchFrames(int32_t step) {
    const int32_t frames = (1 << 20) / step;  // step >= 1
    return frames < 1 ? 1 : (frames > 1024 ? 1024 : frames);
}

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
    return spec.whole ? std::floor(value + 0.5f) : value;  // within the range: exact
}

size_t DefaultStepSize(float inputSampleRate) {
    const MKT_SettingsRequest d = DefaultRequest();
    const double rate = static_cast<double>(inputSampleRate);
    int64_t hop = 0;
    if (!(rate >= 1.0 && rate <= MKT_SAMPLE_RATE_MAX) || rate != std::floor(rate) ||
        MKT_TimeToSamples(d.hop, d.hopUnit, static_cast<int32_t>(rate), &hop) != MKT_OK || hop < 1) {
        return 1;  // no rate a host gives; initialise() refuses it
    }
    return static_cast<size_t>(hop);
}

bool ResolveRunSettings(const float (&controls)[kControlCount], float inputSampleRate, size_t channels,
                        size_t stepSize, RunSettings& run, std::string& why) {
    if (channels < 1 || channels > 2) {
        why = "the plugin takes one or two channels";
        return false;
    }
    MKT_SettingsRequest request = DefaultRequest();
    request.sampleRate = static_cast<double>(inputSampleRate);
    request.hop = static_cast<double>(stepSize);
    request.hopUnit = MKT_UNIT_SAMPLES;
    request.lowest = ClampControl(kLowestNote, controls[kLowestNote]);
    request.lowestUnit = MKT_UNIT_NOTE;
    request.highest = ClampControl(kNoteCount, controls[kNoteCount]);
    request.highestUnit = MKT_UNIT_COUNT;
    request.binsPerNote = ClampControl(kBinsPerNote, controls[kBinsPerNote]);
    request.refFreq = ClampControl(kRefFreq, controls[kRefFreq]);
    request.voicingThreshold = ClampControl(kVoicingThreshold, controls[kVoicingThreshold]);
    request.channelMode = channels == 2 ? static_cast<int32_t>(ClampControl(kChannelFold, controls[kChannelFold])) : 0;
    request.flags = MKT_SETTINGS_FOR_NOTES;  // the voicing rule and the note tracker take a hop of 1 ms or more
    MKT_Settings settings;
    const int32_t code = MKT_ResolveSettings(&request, &settings);
    if (code != MKT_OK) {
        why = RefusalText(code, settings);
        return false;
    }

    MKT_StreamParam& s = run.stream;
    s = MKT_StreamParam{};
    s.firstCentre = 0;
    s.frameCount = 0;  // every frame centred before the end of the sound
    s.refFreq = settings.refFreq;
    s.voicingThreshold = settings.voicingThreshold;
    s.sampleRate = settings.sampleRate;
    s.bitsPerSample = 16;
    s.channels = static_cast<int32_t>(channels);
    s.channelMode = settings.channelMode;
    s.lowestNote = settings.lowestNote;
    s.noteCount = settings.noteCount;
    s.binsPerNote = settings.binsPerNote;
    s.levelWindow = settings.levelWindow;
    s.frameStep = settings.frameStep;
    s.flags = MKT_STREAM_SPECTRUM | MKT_STREAM_VOICING | MKT_STREAM_MELODY;  // the pitch: the melody's, as the tool's
    s.batchFrames = BatchFrames(s.frameStep);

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
