// Output descriptors and features. A frame's feature is stamped with the
// time of its centre (sample k x step), a note's with its onset frame's
// centre and a duration to its offset frame's: the tool's times, to the
// sample. Frequencies come from the core's MK_Cent2Freq.
#include "plugin_outputs.h"

#include "morvik.h"
#include "note_text.h"

namespace morvik_vamp {

namespace {

using Descriptor = Vamp::Plugin::OutputDescriptor;

// The base for each output with one row per hop: one bin, no known range, no duration. The fixed
// rate is in frames per second, so 44100 Hz with a step of 441 gives 100. Callers adjust the
// returned copy where an output differs, as the spectrum does with its bin count.
Descriptor PerFrame(const OutputShape& shape, const char* identifier, const char* name, const char* description,
                    const char* unit) {
    Descriptor d;
    d.identifier = identifier;
    d.name = name;
    d.description = description;
    d.unit = unit;
    d.hasFixedBinCount = true;
    d.binCount = 1;
    d.hasKnownExtents = false;
    d.isQuantized = false;
    d.sampleType = Descriptor::FixedSampleRate;
    d.sampleRate = shape.sampleRate / static_cast<float>(shape.step);
    d.hasDuration = false;
    return d;
}

// Takes the descriptor by value and returns the changed copy, so it can wrap a PerFrame() call
// directly.
Descriptor WithExtents(Descriptor d, float low, float high) {
    d.hasKnownExtents = true;
    d.minValue = low;
    d.maxValue = high;
    return d;
}

// The time of a sample (>= 0) at the input rate (a whole number of Hz,
// checked at initialise), to the nearest nanosecond, in 64-bit integers.
Vamp::RealTime SampleTime(int64_t sample, const OutputShape& shape) {
    const int64_t rate = static_cast<int64_t>(shape.sampleRate);
    const int64_t seconds = sample / rate;
    const int64_t rest = sample - seconds * rate;  // below 1e6: the product stays below 1e15
    // Adding rate / 2 before the division turns truncation into rounding: sample 1 at 44100 Hz is
    // 22675.74 ns and gives 22676. As rest is below rate and rate is at most 1e6, the result
    // cannot round up to a full second.
    const int64_t nanoseconds = (rest * 1000000000 + rate / 2) / rate;
    return Vamp::RealTime(static_cast<int>(seconds), static_cast<int>(nanoseconds));
}

// Floor division of integers (b > 0).
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && (a < 0) ? 1 : 0); }

}  // namespace

std::string SpectrumBinName(int32_t lowestNote, int32_t binsPerNote, int32_t bin) {
    if (binsPerNote == 1) return NoteText(lowestNote + bin, 0);
    // Bin i sits at lowestNote + (i - binsPerNote / 2) / binsPerNote notes:
    // its cents, rounded to the nearest (halves up).
    const int64_t twice = 200 * (static_cast<int64_t>(bin) - binsPerNote / 2) + binsPerNote;
    // Floor division matters for the bins below the note's centre. With 3 bins per note from note
    // 36, bin 0 has twice = -197, and -197 / 6 floors to -33, giving 3567 cents ("C2-33"); plain
    // division would truncate to -32.
    const int64_t cents = 100 * static_cast<int64_t>(lowestNote) + FloorDiv(twice, 2 * binsPerNote);
    return NoteText(static_cast<int32_t>(cents), MKT_NOTE_CENTS);  // |cents| far below 2^31
}

// Entries are placed by their Output value, not by the order of the statements. The same values
// key the feature set in AddFrameFeatures() and AddNoteFeatures(), so a new output needs its enum
// value, its entry here and its features in step.
Vamp::Plugin::OutputList OutputDescriptors(const OutputShape& shape) {
    Vamp::Plugin::OutputList list(kOutputCount);
    // Skipped frames leave gaps, so a feature's own timestamp, not its position in the list, tells
    // which frame it belongs to.
    list[kPitch] = PerFrame(shape, "pitch", "Pitch", "The pitch of each voiced frame (unvoiced frames left out)",
                            "Hz");
    list[kPitchAll] = PerFrame(shape, "pitch-all", "Pitch, every frame",
                               "The pitch of every frame, voiced or not", "Hz");
    list[kConfidence] = WithExtents(PerFrame(shape, "confidence", "Voicing confidence",
                                             "How sure the voicing rule is that the frame holds a pitched tone", ""),
                                    0.0f, 1.0f);
    list[kVoiced] = WithExtents(PerFrame(shape, "voiced", "Voiced", "1 for a voiced frame, 0 otherwise", ""), 0.0f,
                                1.0f);
    list[kVoiced].isQuantized = true;
    list[kVoiced].quantizeStep = 1.0f;

    Descriptor& notes = list[kNotes];
    notes.identifier = "notes";
    notes.name = "Notes";
    notes.description = "One feature per note: its own pitch (Hz) and velocity, a duration, the note's name as label";
    notes.unit = "Hz";
    notes.hasFixedBinCount = true;
    notes.binCount = 2;
    // The order must match the values AddNoteFeatures() writes: frequency first, then velocity.
    notes.binNames = {"Frequency", "Velocity"};
    notes.hasKnownExtents = false;
    notes.isQuantized = false;
    // Notes start at irregular times, so each carries its own timestamp; the rate below only gives
    // the resolution of those times, one hop.
    notes.sampleType = Descriptor::VariableSampleRate;
    notes.sampleRate = shape.sampleRate / static_cast<float>(shape.step);
    notes.hasDuration = true;

    Descriptor& spectrum = list[kSpectrum];
    spectrum = WithExtents(PerFrame(shape, "spectrum", "Semitone spectrum",
                                    "The amplitude of every bin of the semitone grid, one row per bin", ""),
                           0.0f, 65535.0f);
    const int32_t bins = shape.noteCount * shape.binsPerNote;  // at most 128 x 20
    // Replaces the single bin set by PerFrame(). AddFrameFeatures() copies rows of rowSize values,
    // so rowSize has to equal this count.
    spectrum.binCount = static_cast<size_t>(bins);
    for (int32_t i = 0; i < bins; ++i) spectrum.binNames.push_back(SpectrumBinName(shape.lowestNote, shape.binsPerNote, i));

    list[kLevel] = WithExtents(PerFrame(shape, "level", "Level", "The peak level of the samples around the frame", ""),
                               0.0f, 65535.0f);
    list[kHarmonic] = WithExtents(PerFrame(shape, "harmonic", "Harmonic sum",
                                           "The summed amplitudes of eight harmonics of the frame's pitch", ""),
                                  0.0f, 65535.0f);
    return list;
}

// One Feature is reused for all outputs of a frame: push_back stores a copy, so the timestamp is
// set once and only the values change between pushes. Features are appended, so what the set
// already holds stays.
void AddFrameFeatures(const FrameArrays& frames, const OutputShape& shape, double refFreq,
                      Vamp::Plugin::FeatureSet& features) {
    Vamp::Plugin::Feature f;
    f.hasTimestamp = true;
    f.hasDuration = false;
    for (int32_t k = 0; k < frames.count; ++k) {
        // firstFrame + k counts from the start of the stream, so times run on across successive
        // batches: frame 250 at a step of 441 and 44100 Hz is sample 110250, or 2.5 s.
        f.timestamp = SampleTime((frames.firstFrame + k) * static_cast<int64_t>(shape.step), shape);
        const float hz = static_cast<float>(MK_Cent2Freq(frames.pitch[k], refFreq));
        const bool voiced = frames.voiced[k] != 0;
        // assign() also resets the length, dropping the spectrum row left in f by the previous
        // frame.
        f.values.assign(1, hz);
        if (voiced) features[kPitch].push_back(f);
        features[kPitchAll].push_back(f);
        f.values.assign(1, static_cast<float>(frames.confidence[k]));
        features[kConfidence].push_back(f);
        f.values.assign(1, voiced ? 1.0f : 0.0f);
        features[kVoiced].push_back(f);
        f.values.assign(1, static_cast<float>(frames.level[k]));
        features[kLevel].push_back(f);
        f.values.assign(1, static_cast<float>(frames.harmonic[k]));
        features[kHarmonic].push_back(f);
        const uint16_t* row = frames.spectrum + static_cast<size_t>(k) * frames.rowSize;
        f.values.assign(row, row + frames.rowSize);
        features[kSpectrum].push_back(f);
    }
}

void AddNoteFeatures(const MKT_Note* notes, int32_t count, const OutputShape& shape, double refFreq,
                     Vamp::Plugin::FeatureSet& features) {
    const int64_t step = static_cast<int64_t>(shape.step);
    for (int32_t i = 0; i < count; ++i) {
        const MKT_Note& n = notes[i];
        Vamp::Plugin::Feature f;
        f.hasTimestamp = true;
        f.timestamp = SampleTime(n.onsetFrame * step, shape);
        f.hasDuration = true;
        // The duration is rounded on its own, so onset plus duration can differ by a nanosecond
        // from the rounded time of the offset frame.
        f.duration = SampleTime((n.offsetFrame - n.onsetFrame) * step, shape);
        f.values = {static_cast<float>(MK_Cent2Freq(n.cent, refFreq)), static_cast<float>(n.velocity)};
        // The label is made from n.note without the cents flag, while the frequency above follows
        // n.cent, so the two need not agree exactly.
        f.label = NoteText(n.note, 0);
        features[kNotes].push_back(f);
    }
}

}  // namespace morvik_vamp
