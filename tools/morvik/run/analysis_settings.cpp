// Option checks in words and the per-file plan: hop and level window in
// samples, the frames inside --start/--end (the companion's excerpt plan),
// the read margin and chunk size.
#include "run/analysis_settings.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "morvik_track.h"
#include "run/note_names.h"
#include "run/settings_range.h"
#include "run/thread_pool.h"

namespace morvik_cli {

namespace {

std::string Seconds(double s) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f s", s);
    return text;
}

std::string Number(double v) { return ShortestText(v); }

// The companion's channel words: "mix, side, left or right".
std::string ChannelWords() {
    // The names are walked by mode number until the empty one that ends them, so a new channel
    // word shows up in the messages without a change here.
    std::string words;
    for (int32_t mode = 0; *MKT_ChannelName(mode) != '\0'; ++mode) {
        // The separator depends on whether another name follows: with mix, side, left and right,
        // mode 3 finds an empty name at 4 and is joined with " or ", the earlier ones with a
        // comma.
        if (mode > 0) words += *MKT_ChannelName(mode + 1) != '\0' ? ", " : " or ";
        words += MKT_ChannelName(mode);
    }
    return words;
}

// The option a field of the request came from, as typed.
std::string OptionOf(int32_t field, const AnalysisOptions& o) {
    // The lowest and highest fields can each come from two options. A non-empty --fmin or --fmax
    // decides which one is quoted, the same test ReadRequest uses to choose what it reads.
    switch (field) {
        case MKT_FIELD_HOP: return "--hop " + o.hop;
        case MKT_FIELD_LOWEST: return o.fmin.empty() ? "--lowest " + o.lowest : "--fmin " + o.fmin;
        case MKT_FIELD_HIGHEST: return o.fmax.empty() ? "--notes " + o.notes : "--fmax " + o.fmax;
        case MKT_FIELD_BINS: return "--bins " + o.bins;
        case MKT_FIELD_REF: return "--ref " + o.ref;
        case MKT_FIELD_LEVEL_WINDOW: return "--level-window " + o.levelWindow;
        case MKT_FIELD_CHANNEL_MODE: return "--channel " + o.channel;
        case MKT_FIELD_VOICING_THRESHOLD: return "--voicing-threshold " + o.voicingThreshold;
        default: return "the sample rate";
    }
}

std::string NoteText(double note) {
    const int32_t n = static_cast<int32_t>(note);  // a note 0..127 from the companion
    return std::to_string(n) + " (" + NoteName(n) + ")";
}

// What the field's range is, in the tool's words, with the companion's bounds.
std::string RangeOf(int32_t field, const MKT_SettingsRequest& q, const MKT_Settings& s, int32_t rate) {
    // The meaning of s.least and s.most follows the field and the unit of the request: samples,
    // note numbers, a count of notes or Hz. Each case must therefore look at the unit before it
    // words the bounds.
    switch (field) {
        case MKT_FIELD_HOP:
            if (q.hopUnit == MKT_UNIT_SAMPLES) {
                return "a hop in samples is a whole number from " + Number(s.least) + " to " + Number(s.most);
            }
            // A hop of 0 or below breaks the lower rule. Other hops given as a time get the upper
            // limit, written in seconds, milliseconds and samples, from the grid limits rather
            // than from s.
            if (s.field == MKT_FIELD_HOP && q.hop <= 0.0) return "the hop must be above 0";
            {
                MKT_GridLimits g;
                MKT_GetGridLimits(&g);
                return "the hop must be at most " + Number(g.hopMaxSeconds) + " s (" + Number(g.hopMaxSeconds * 1000.0) +
                       "ms, or " + Number(g.hopMaxSamples) + "samples)";
            }
        case MKT_FIELD_LOWEST:
            return "the lowest note must be between " + NoteText(s.least) + " and " + NoteText(s.most);
        case MKT_FIELD_HIGHEST:
            // With --notes the bounds are counts of notes, while with --fmax they are note
            // numbers. Passing a count to NoteText would turn 60 notes into the name of note 60.
            if (q.highestUnit == MKT_UNIT_COUNT) {
                return "the grid must have between " + Number(s.least) + " and " + Number(s.most) + " notes";
            }
            return "the grid's top note must be from " + NoteText(s.least) + " to " + NoteText(s.most);
        case MKT_FIELD_BINS: return "bins per note must be between " + Number(s.least) + " and " + Number(s.most);
        case MKT_FIELD_REF:
            return "the frequency of A4 must be between " + Number(s.least) + " and " + Number(s.most) + " Hz";
        case MKT_FIELD_LEVEL_WINDOW: {
            MKT_Limits l;
            MKT_GetLimits(&l);
            const std::string longest = Number(l.levelWindowMaxSeconds) + " s";
            if (q.levelWindowUnit == MKT_UNIT_PER_SECOND) {
                return "windows per second must be a whole number from " + Number(s.least) + " to " +
                       Number(s.most) + " (a window of at most " + longest + "; give 500ms or 2048samples for a length)";
            }
            // A limit in samples needs a rate. Before a file is open rate is 0, and the message
            // falls through to the general text in seconds and milliseconds.
            if (rate > 0 && q.levelWindowUnit == MKT_UNIT_SAMPLES) {
                return "the window must be at most " + longest + ", " + Number(s.most) + " samples at " +
                       std::to_string(rate) + " Hz";
            }
            return "a window length must be 0 (two periods of the pitch) to " + longest + " (" +
                   Number(l.levelWindowMaxSeconds * 1000.0) + "ms, or as many samples at the file's rate)";
        }
        case MKT_FIELD_VOICING_THRESHOLD:
            return "the voicing threshold is a confidence between " + Number(s.least) + " and " + Number(s.most);
        case MKT_FIELD_CHANNEL_MODE: return "must be " + ChannelWords();
        default:
            return "the tool reads rates of " + Number(s.least) + " to " + Number(s.most) + " Hz";
    }
}

// A refusal of MKT_ResolveSettings in the tool's words: the option as
// typed, the rule it broke and the range (rate: 0 before a file is open).
std::string RefusalMessage(int32_t code, const MKT_SettingsRequest& q, const MKT_Settings& s,
                           const AnalysisOptions& o, int32_t rate) {
    // The prefix quotes the option behind s.field, the field the companion refused, so o must hold
    // the text typed for that field. CheckNoteHop fills in just the hop for this reason.
    const std::string prefix = OptionOf(s.field, o) + ": ";
    const std::string atRate = " at " + std::to_string(rate) + " Hz";
    // The lowest note is known directly when the request gives a note. For a lowest frequency in
    // Hz, s.least stands in for it; the value is used to name the starting note in the Nyquist
    // message.
    const int32_t lowest = static_cast<int32_t>(q.lowestUnit == MKT_UNIT_NOTE ? q.lowest : s.least);
    switch (code) {
        case MKT_REFUSED_NOT_A_NUMBER: return prefix + "not a number: " + RangeOf(s.field, q, s, rate);
        case MKT_REFUSED_NOT_WHOLE: return prefix + "not a whole number: " + RangeOf(s.field, q, s, rate);
        case MKT_REFUSED_TOO_SMALL: return prefix + "too small: " + RangeOf(s.field, q, s, rate);
        case MKT_REFUSED_TOO_LARGE: return prefix + "too large: " + RangeOf(s.field, q, s, rate);
        case MKT_REFUSED_ABOVE_NOTE_127:
            if (q.highestUnit == MKT_UNIT_COUNT) {
                // The starting note is worked back from the largest count that fits under note
                // 127: if at most 28 notes fit, the grid starts at 128 - 28 = 100, and notes 100
                // to 127 are those 28.
                return prefix + "the grid passes note 127 (G9): at most " + Number(s.most) + " notes from " +
                       NoteName(128 - static_cast<int32_t>(s.most));
            }
            return prefix + "the grid passes note 127 (G9)";
        case MKT_REFUSED_BELOW_LOWEST:
            return prefix + "below the lowest note of the grid, " + NoteText(s.least);
        case MKT_REFUSED_ABOVE_NYQUIST: {
            std::string most;
            if (q.highestUnit == MKT_UNIT_COUNT) {
                // When not even one note fits below half the rate, there is no count to suggest
                // and the hint is left out. The branch for a top note likewise drops its hint when
                // s.most is below s.least.
                most = s.most >= 1.0 ? "; at most " + Number(s.most) + " notes from " + NoteName(lowest) : "";
            } else if (s.most >= s.least) {
                most = "; the top note at most " + NoteText(s.most);
            }
            return prefix + "the grid's top bin lies above half the sample rate (" + Number(rate / 2.0) + " Hz" +
                   atRate + ")" + most;
        }
        case MKT_REFUSED_UNDER_ONE_SAMPLE: return prefix + "comes to less than one sample" + atRate;
        case MKT_REFUSED_HOP_UNDER_1MS:
            if (q.hopUnit == MKT_UNIT_SAMPLES) {
                return prefix + "notes need a hop of at least 1 ms, " + Number(s.least) + " samples" + atRate;
            }
            return prefix + "notes need a hop of at least 1 ms";
        default: return prefix + "refused by the settings check (code " + std::to_string(code) + ")";
    }
}

// A number option: a plain decimal number, with the unit word (any case)
// when unit is given. Infinite when it overflows, for the range check.
bool ReadNumber(const std::string& option, const std::string& text, const char* unit, const std::string& example,
                double& value, std::string& error) {
    // This relies on length staying 0 when the text has no number at its front: rest is then empty
    // and unitOk true, so the length test below is what refuses the text.
    size_t length = 0;
    std::string rest;
    if (ParseLeadingNumber(text, &length, &value)) rest = text.substr(length);
    bool unitOk = rest.empty();
    // The whole remainder must be the unit, which the caller gives in lower case. For "hz", the
    // text "440HZ" leaves "HZ" and passes, while "440 Hz" leaves three characters and is refused.
    if (!unitOk && unit != nullptr && rest.size() == std::char_traits<char>::length(unit)) {
        unitOk = true;
        for (size_t i = 0; i < rest.size(); ++i) {
            // The cast to unsigned char matters because std::tower on a negative char is
            // undefined, and bytes above 127 can be negative where char is signed.
            unitOk = unitOk && std::tolower(static_cast<unsigned char>(rest[i])) == unit[i];
        }
    }
    if (length == 0 || !unitOk) {
        error = option + " " + text + ": not a number; give " + example;
        return false;
    }
    return true;
}

// --fmin/--fmax: Hz ("65.4", "65.4Hz") or a note name ("C2").
bool ReadFrequency(const std::string& option, const std::string& text, double& value, int32_t& unit,
                   std::string& error) {
    size_t length = 0;
    // A number at the front settles it as Hz, so --fmin 48 means 48 Hz, whereas --lowest 48 means
    // note 48. Text such as "65.4x" is then refused by ReadNumber and is not tried as a note name.
    if (ParseLeadingNumber(text, &length, &value)) {
        unit = MKT_UNIT_HZ;
        return ReadNumber(option, text, "hz", "a frequency (65.4 or 65.4Hz) or a note name (C2)", value, error);
    }
    const auto note = ParseNote(text);
    if (!note) {
        error = option + " " + text + ": not a frequency (65.4 or 65.4Hz) or a note name (like C2 or F#3)";
        return false;
    }
    value = *note;
    unit = MKT_UNIT_NOTE;
    return true;
}

int32_t UnitOf(const TimeValue& v) {
    switch (v.unit) {
        case TimeUnit::Samples: return MKT_UNIT_SAMPLES;
        case TimeUnit::Milliseconds: return MKT_UNIT_MILLISECONDS;
        case TimeUnit::Seconds: return MKT_UNIT_SECONDS;
        case TimeUnit::PerSecond: return MKT_UNIT_PER_SECOND;
    }
    // Reached just for a value outside the four units. The switch has no default, so a compiler
    // can warn when a unit is added without its case.
    return MKT_UNIT_SECONDS;
}

// The request the options spell; false with the message of the first text
// that is not a value at all (the ranges are the companion's).
bool ReadRequest(const AnalysisOptions& o, GridSettings& grid, std::string& error) {
    // q refers to the request inside grid, which CheckNoteHop and ResolveAtRate copy later. The
    // defaults are loaded first and the options written over them; a false return leaves the
    // request partly filled.
    MKT_SettingsRequest& q = grid.request;
    MKT_GetDefaultRequest(&q);
    // o.lowest holds "C2" even when nothing was typed, so its text cannot show a conflict and the
    // lowestGiven flag is needed. The same goes for o.notes and notesGiven.
    if (!o.fmin.empty() && o.lowestGiven) {
        error = "--fmin " + o.fmin + ": give --fmin or --lowest, not both";
        return false;
    }
    if (!o.fmax.empty() && o.notesGiven) {
        error = "--fmax " + o.fmax + ": give --fmax or --notes, not both";
        return false;
    }
    if (o.fmin.empty()) {
        const auto lowest = ParseNote(o.lowest);
        if (!lowest) {
            error = "--lowest " + o.lowest + ": not a note name (like C2 or F#3) or a note number";
            return false;
        }
        q.lowest = *lowest;
        q.lowestUnit = MKT_UNIT_NOTE;
    } else if (!ReadFrequency("--fmin", o.fmin, q.lowest, q.lowestUnit, error)) {
        return false;
    }
    if (o.fmax.empty()) {
        // Without a unit word, any text after the number is refused. A fraction such as 60.5 still
        // reads as a number here and is left to the companion's check for whole numbers.
        if (!ReadNumber("--notes", o.notes, nullptr, "a number of notes (60)", q.highest, error)) return false;
        q.highestUnit = MKT_UNIT_COUNT;
    } else if (!ReadFrequency("--fmax", o.fmax, q.highest, q.highestUnit, error)) {
        return false;
    }
    const SettingsRange bins = AcceptedRange(MKT_FIELD_BINS);
    const SettingsRange threshold = AcceptedRange(MKT_FIELD_VOICING_THRESHOLD);
    // The chain stops at the first text that fails, so error describes that option and later ones
    // are not read. The two ranges fetched above go into the example texts and limit nothing here.
    if (!ReadNumber("--bins", o.bins, nullptr,
                    "a number of bins per note (" + Number(bins.least) + " to " + Number(bins.most) + ")",
                    q.binsPerNote, error) ||
        !ReadNumber("--ref", o.ref, "hz", "Hz (440 or 440Hz)", q.refFreq, error) ||
        !ReadNumber("--voicing-threshold", o.voicingThreshold, nullptr,
                    "a confidence between " + Number(threshold.least) + " and " + Number(threshold.most),
                    q.voicingThreshold, error)) {
        return false;
    }
    // The words are the companion's (MKT_ParseChannelName), in the order
    // of ChannelChoice: the record's mode for stereo; other layouts are
    // chosen per file.
    int32_t mode = 0;
    // The length is tested before it is narrowed to int32_t; otherwise an oversized text could
    // reach the parser with a wrapped, possibly negative length.
    if (o.channel.size() > static_cast<size_t>(INT32_MAX) ||
        MKT_ParseChannelName(o.channel.data(), static_cast<int32_t>(o.channel.size()), &mode) != MKT_OK) {
        error = "--channel " + o.channel + ": must be " + ChannelWords();
        return false;
    }
    grid.channel = static_cast<ChannelChoice>(mode);
    q.channelMode = mode;
    // A bare number is refused for --hop, but for --level-window it counts windows per second, so
    // "100" asks for 100 windows each second.
    if (!ParseTimeValue("--hop", o.hop, UnitRule{false, TimeUnit::Milliseconds, false, false}, grid.hop, error) ||
        !ParseTimeValue("--level-window", o.levelWindow, UnitRule{true, TimeUnit::PerSecond, true, false},
                        grid.levelWindow, error)) {
        return false;
    }
    // Amounts go into the request together with their unit and are not turned into samples here,
    // since that needs a file's rate. ResolveAtRate gets the sample values later.
    q.hop = grid.hop.amount;
    q.hopUnit = UnitOf(grid.hop);
    q.levelWindow = grid.levelWindow.amount;
    q.levelWindowUnit = UnitOf(grid.levelWindow);
    return true;
}

// --start/--end: seconds when bare, or with a unit; the range is the
// companion's (MKT_PlanExcerpt).
bool ReadTimePoint(const std::string& option, const std::string& text, TimeValue& value, std::string& error) {
    return ParseTimeValue(option, text, UnitRule{true, TimeUnit::Seconds, false, false}, value, error);
}

// The excerpt the options spell; the sound's fields are set for each file.
MKT_ExcerptRequest ExcerptOf(const GridSettings& grid) {
    MKT_ExcerptRequest x{};
    x.start = grid.start.amount;
    x.startUnit = UnitOf(grid.start);
    x.endUnit = MKT_UNIT_SECONDS;
    // Without --end, x.end stays 0 and the flag stays unset. The flag is what tells an open end
    // from a typed --end 0, so the two must be set together.
    if (grid.endGiven) {
        x.end = grid.end.amount;
        x.endUnit = UnitOf(grid.end);
        x.flags = MKT_EXCERPT_END;
    }
    return x;
}

// A limit as %g writes it, with 1e9 rather than 1e+09.
std::string ExponentText(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", v);
    std::string text = buffer;
    // The order of the two patterns matters. "1e+09" loses "+0" in the first pass and becomes
    // "1e9"; "1e+12" is caught by the second. With "e+" first, the result would be "1e09".
    for (const char* sign : {"e+0", "e+"}) {
        const size_t at = text.find(sign);
        if (at != std::string::npos) text.replace(at, std::char_traits<char>::length(sign), "e");
    }
    return text;
}

// A refusal of MKT_PlanExcerpt in the tool's words (fileSeconds: the
// length of the file, once it is open).
std::string ExcerptMessage(int32_t code, const MKT_Excerpt& e, const AnalysisOptions& o, const GridSettings& grid,
                           double fileSeconds) {
    // The first codes can concern either end, so e.field picks the option to quote. The later
    // cases name their options themselves and ignore the prefix.
    const bool start = e.field == MKT_FIELD_START;
    const std::string prefix = start ? "--start " + o.start + ": " : "--end " + o.end + ": ";
    switch (code) {
        case MKT_REFUSED_NOT_A_NUMBER: return prefix + "not a number";
        case MKT_REFUSED_NOT_WHOLE: return prefix + "a sample count must be a whole number";
        case MKT_REFUSED_TOO_SMALL:
            return prefix + "a time in the file must be 0 or more (seconds, or with ms or samples)";
        case MKT_REFUSED_TOO_LARGE: {
            MKT_RunLimits limits;
            MKT_GetRunLimits(&limits);
            return prefix + "too large: a time in the file is 0 to " + ExponentText(limits.timeMaxSeconds) +
                   " s (or as many samples at the file's rate)";
        }
        case MKT_REFUSED_NOT_AFTER_START: return "--end " + o.end + ": must be later than --start " + o.start;
        case MKT_REFUSED_NOT_BEFORE_END:
            // fileSeconds is read in this case alone, which is why CheckOptions can pass 0.0 when
            // it plans without a sound.
            return "--start " + o.start + ": not before the end of the file (" + Seconds(fileSeconds) + ")";
        case MKT_REFUSED_NO_FRAME:
            // Centres lie at multiples of the hop, so a short range can fall between two of them:
            // with --hop 10ms, a range from 0.012 to 0.018 s misses both 0.01 and 0.02 s. The hop
            // is quoted because it matters as much as the range.
            return "no frame centre lies between --start " + o.start + " and --end " +
                   (grid.endGiven ? o.end : std::string("(the end)")) + " with --hop " + grid.hop.text;
        default: return "the excerpt plan refused --start " + o.start + " (code " + std::to_string(code) + ")";
    }
}

}  // namespace

const char* ChannelWord(ChannelChoice choice) { return MKT_ChannelName(static_cast<int32_t>(choice)); }

bool CheckNoteHop(GridSettings& grid, std::string& error) {
    // Set on the caller's grid and kept even when the check fails; ResolveAtRate reads it to apply
    // the note tracker's rule again at each file's rate. Call this after CheckOptions, which fills
    // grid.request.
    grid.forNotes = true;
    MKT_SettingsRequest q = grid.request;
    q.flags = MKT_SETTINGS_WITHOUT_RATE | MKT_SETTINGS_FOR_NOTES;
    MKT_Settings s;
    const int32_t code = MKT_ResolveSettings(&q, &s);
    if (code != MKT_OK) {
        // Just the hop text is carried over; the other fields hold the defaults. A refusal of
        // another field would quote a default instead of what was typed, so CheckOptions must have
        // accepted those fields already.
        AnalysisOptions typed;
        typed.hop = grid.hop.text;
        error = RefusalMessage(code, q, s, typed, 0);
        return false;
    }
    return true;
}

bool CheckOptions(const AnalysisOptions& options, GridSettings& grid, std::string& error) {
    if (!ReadRequest(options, grid, error)) return false;
    MKT_RunLimits limits;
    MKT_GetRunLimits(&limits);
    if (options.threads < 0 || options.threads > limits.threadsMax) {
        error = "--threads " + std::to_string(options.threads) + ": must be between 1 and " +
                std::to_string(limits.threadsMax) + " (0: every core)";
        return false;
    }
    if (options.chunkFrames < 0) {
        error = "--chunk-frames: must be 0 (automatic) or more";
        return false;
    }
    // The flag goes on a copy, so grid.request keeps what the options gave and can be resolved
    // again for each file.
    MKT_SettingsRequest q = grid.request;
    q.flags = MKT_SETTINGS_WITHOUT_RATE;
    MKT_Settings s;
    const int32_t code = MKT_ResolveSettings(&q, &s);
    if (code != MKT_OK) {
        error = RefusalMessage(code, q, s, options, 0);
        return false;
    }
    // This must be set before ExcerptOf runs, as it decides whether an end is passed at all. An
    // empty --end text counts as not given and is not parsed.
    grid.endGiven = !options.end.empty();
    if (!ReadTimePoint("--start", options.start, grid.start, error) ||
        (grid.endGiven && !ReadTimePoint("--end", options.end, grid.end, error))) {
        return false;
    }
    // What does not depend on a file; the rest is checked for each file.
    MKT_ExcerptRequest x = ExcerptOf(grid);
    // The flag is added with |= because ExcerptOf may already have set MKT_EXCERPT_END; a plain
    // assignment would drop the end from the check.
    x.flags |= MKT_EXCERPT_WITHOUT_SOUND;
    MKT_Excerpt e;
    const int32_t excerptCode = MKT_PlanExcerpt(&x, &e);
    if (excerptCode != MKT_OK) {
        error = ExcerptMessage(excerptCode, e, options, grid, 0.0);
        return false;
    }
    // The resolved grid is stored once all checks have passed; after a false return these fields
    // are not set. The hop and level window are not stored as samples because they depend on the
    // rate.
    grid.lowestNote = s.lowestNote;
    grid.noteCount = s.noteCount;
    grid.binsPerNote = s.binsPerNote;
    grid.refFreq = s.refFreq;
    grid.voicingThreshold = s.voicingThreshold;
    return true;
}

namespace {

// The steps of PlanFile. OpenSound keeps the rate within 1..kMaxSampleRate,
// so every product below stays far inside a double's exact integers and an
// int64_t.

// The options' settings resolved again at the file's rate: the hop and the
// level window in samples.
bool ResolveAtRate(const AnalysisOptions& options, const GridSettings& grid, int32_t rate, MKT_Settings& resolved,
                   std::string& error) {
    // The grid is const and shared between files, so the rate goes into a copy. The flags are
    // replaced outright: MKT_SETTINGS_WITHOUT_RATE is absent now, and rules that need a rate can
    // be checked.
    MKT_SettingsRequest q = grid.request;
    q.sampleRate = rate;
    q.flags = grid.forNotes ? MKT_SETTINGS_FOR_NOTES : 0;
    const int32_t code = MKT_ResolveSettings(&q, &resolved);
    if (code != MKT_OK) {
        error = RefusalMessage(code, q, resolved, options, rate);
        return false;
    }
    return true;
}

// The --start/--end excerpt of the file (the companion's plan): its
// frames on the whole file's grid (centres at multiples of the hop), so a
// part's rows are rows of the whole file's track.
bool ExcerptAt(const AnalysisOptions& options, const GridSettings& grid, int32_t rate, int64_t total,
               const MKT_Settings& resolved, FilePlan& plan, MKT_Excerpt& excerpt, std::string& error) {
    // x refers to the request inside plan, so what is filled in here stays there for the voicing's
    // context. ExcerptOf overwrites the whole struct, so the sound's fields must be set after it.
    MKT_ExcerptRequest& x = plan.excerpt;
    x = ExcerptOf(grid);
    x.refFreq = resolved.refFreq;
    x.totalSamples = total;
    x.sampleRate = rate;
    x.frameStep = resolved.frameStep;
    x.lowestNote = resolved.lowestNote;
    x.levelWindow = resolved.levelWindow;
    const int32_t code = MKT_PlanExcerpt(&x, &excerpt);
    if (code != MKT_OK) {
        // The cast keeps the fraction in the file's length: 66150 samples at 44100 Hz give 1.5 s,
        // where integer division would give 1.
        error = ExcerptMessage(code, excerpt, options, grid, static_cast<double>(total) / rate);
        return false;
    }
    return true;
}

// The core's record for the file, but for sampleCount and the frame fields.
MK_WaveParamEx BaseRecord(const GridSettings& grid, const SoundFile& sound, int32_t levelWindow) {
    MK_WaveParamEx p{};
    p.sampleRate = sound.info.samplerate;
    p.bitsPerSample = sound.layout.bitsPerSample;
    p.channels = sound.layout.channels;
    p.lowestNote = grid.lowestNote;
    p.noteCount = grid.noteCount;
    p.binsPerNote = grid.binsPerNote;
    // This is the window resolved at the file's rate, with its sign as the unit: 100 means 100
    // windows per second, -2048 a window of 2048 samples.
    p.levelWindow = levelWindow;
    // The mode comes from the sound's layout and not from grid.channel, because the chosen word is
    // the record's mode for stereo and other layouts are settled per file.
    p.channelMode = sound.layout.channelMode;
    return p;
}

// The excerpt's frames, the reach and margin of a frame's reads.
void FrameGrid(const GridSettings& grid, int64_t total, int64_t frameStep, const MKT_Excerpt& excerpt,
               FilePlan& plan) {
    // plan.base must be filled before this runs, since the reach takes its rate and level window
    // from there, and the margin in turn follows from the reach. Frame i is centred at firstCentre
    // + i * frameStep.
    plan.firstSample = excerpt.firstCentre;
    plan.endSample = excerpt.endSample;
    plan.run = FrameRun{excerpt.firstCentre, frameStep, excerpt.frameCount, total};
    plan.reach = ReadReach{plan.base.sampleRate, grid.lowestNote, plan.base.levelWindow, grid.refFreq};
    plan.margin = ReadMargin(plan.reach);
}

// Frames per chunk: the companion's choice (MKT_ChooseChunkFrames), or
// --chunk-frames, for as many workers as run at once; every chunk's buffer
// must fit the record's signed 32-bit count.
bool ChunkSize(const AnalysisOptions& options, const GridSettings& grid, int64_t total, FilePlan& plan,
               std::string& error) {
    // At most 128 x 20 = 2560 bins make a row, so narrowing it to int32_t below loses nothing.
    const int64_t row = static_cast<int64_t>(grid.noteCount) * grid.binsPerNote;  // at most 128 x 20
    MKT_RunLimits limits;
    MKT_GetRunLimits(&limits);
    const unsigned cores = AllCores();
    // More threads than cores do not count: --threads 16 on 8 cores plans for 8 workers, and 0
    // takes all cores. The limit threadsMax is applied below because a count taken from the cores
    // has not passed the option check.
    const unsigned workers = options.threads > 0 ? std::min<unsigned>(static_cast<unsigned>(options.threads), cores)
                                                 : cores;
    plan.chunkFrames = ChunkFrames(plan.run, plan.reach, static_cast<int32_t>(row),
                                   static_cast<int32_t>(std::min<unsigned>(workers, static_cast<unsigned>(limits.threadsMax))),
                                   options.chunkFrames);
    // The samples from the first centre to the last, plus the margin and the alignment slack on
    // both sides. With 1000 frames, a hop of 441 and a margin of 5000, that is 999 * 441 + 10000 =
    // 450559 before the slack. One hop fewer than frames is needed.
    const int64_t span = (plan.chunkFrames - 1) * plan.run.frameStep + 2 * plan.margin + 2 * kChunkAlignment;
    // Both must pass the 32-bit limit for a refusal: a file whose own length fits in int32_t is
    // accepted however wide the span comes out.
    if (span > INT32_MAX && total > INT32_MAX) {
        error = "these settings read too far around each frame for a file this long";
        return false;
    }
    return true;
}

}  // namespace

bool PlanFile(const AnalysisOptions& options, const GridSettings& grid, const SoundFile& sound,
              FilePlan& plan, std::string& error) {
    const int32_t rate = sound.info.samplerate;
    const int64_t total = sound.info.frames;
    MKT_Settings resolved;
    MKT_Excerpt excerpt;
    // The order is fixed: the excerpt needs the hop in samples from ResolveAtRate, and || skips it
    // when that fails. On a false return, plan may be partly filled and must not be used.
    if (!ResolveAtRate(options, grid, rate, resolved, error) ||
        !ExcerptAt(options, grid, rate, total, resolved, plan, excerpt, error)) {
        return false;
    }
    // The hop is at most 6e7 (the companion's limit); the level window > 0
    // per second, <= 0 minus samples.
    plan.base = BaseRecord(grid, sound, resolved.levelWindow);
    // This needs the base record assigned just above and gives ChunkSize the run, reach and margin
    // it works from, so these three steps cannot be swapped.
    FrameGrid(grid, total, resolved.frameStep, excerpt, plan);
    return ChunkSize(options, grid, total, plan, error);
}

std::string DescribeRejectedRecord(const MK_WaveParamEx& r, double refFreq) {
    // Written as a negation so that NaN, which fails every comparison, is refused along with 0 and
    // negative values. Infinity passes that test and needs its own.
    if (!(refFreq > 0.0) || std::isinf(refFreq)) return "the reference frequency must be a finite number of Hz above 0";
    // The tests run in order and the first that fails gives the message. Pass a record whose
    // sampleCount is set: FilePlan's base leaves it at 0 and would be reported as an empty sound.
    if (r.sampleCount <= 0) return "the sound holds no samples";
    if (r.sampleRate <= 0) return "the sample rate must be above 0";
    if (r.bitsPerSample != 8 && r.bitsPerSample != 16) return "samples must be 8 or 16 bits";
    if (r.channels != 1 && r.channels != 2) return "the sound must be mono or stereo";
    if (r.noteCount <= 0) return "the grid must have at least one note";
    const SettingsRange bins = AcceptedRange(MKT_FIELD_BINS);
    if (!(r.binsPerNote >= bins.least && r.binsPerNote <= bins.most)) {
        return "bins per note must be between " + Number(bins.least) + " and " + Number(bins.most);
    }
    // Reached when none of the rules above explains the refusal, for example when the cause lies
    // in the frame fields, which are not tested here.
    return "the library rejected the analysis settings";
}

}  // namespace morvik_cli
