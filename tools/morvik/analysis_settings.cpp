// Option checks in words and the per-file plan: hop and level window in
// samples, the frames inside --start/--end, the read margin and chunk size.
#include "analysis_settings.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "morvik_track.h"
#include "note_names.h"
#include "thread_pool.h"

namespace morvik_cli {

namespace {

// The library is asked on the first call only. The static local is initialised once, even when
// threads race to it, and the reference stays valid for later callers.
const MKT_Limits& SharedLimits() {
    static const MKT_Limits limits = [] {
        MKT_Limits l;
        MKT_GetLimits(&l);
        return l;
    }();
    return limits;
}

// Works like SharedLimits, for the ranges of --hop, --lowest and --notes. Taking the numbers from
// the library keeps the messages below in step with what it reports.
const MKT_GridLimits& GridLimits() {
    static const MKT_GridLimits limits = [] {
        MKT_GridLimits l;
        MKT_GetGridLimits(&l);
        return l;
    }();
    return limits;
}

// Used for a length of time in a message, rounded to milliseconds: 2.5 gives "2.500 s". snprintf
// cuts an overlong text to the buffer instead of running past it.
std::string Seconds(double s) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f s", s);
    return text;
}

// 17 significant digits tell any two doubles apart, so a message never shows a refused value as if
// it equalled the limit. Whole numbers stay short (440 gives "440"), while 0.1 comes out as
// 0.10000000000000001.
std::string Number(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// Parses --hop and checks it as far as possible without a sample rate. PlanFile later turns it
// into samples for each file and refuses one that comes to less than a sample there.
bool CheckHop(const std::string& text, TimeValue& hop, std::string& error) {
    if (!ParseTimeValue("--hop", text, UnitRule{false, TimeUnit::Milliseconds, false}, hop, error)) return false;
    // A hop in samples has no length in seconds until a file gives the rate. The 0.0 keeps it
    // clear of the seconds limit below, and hopMaxSamples bounds it instead.
    const double seconds = hop.unit == TimeUnit::Samples ? 0.0 : ToSeconds(hop);
    // Written as a negated comparison so that a NaN would be refused along with zero and negative
    // values.
    if (!(hop.amount > 0.0)) {
        error = "--hop " + text + ": the hop must be above 0";
        return false;
    }
    const MKT_GridLimits& g = GridLimits();
    if (seconds > g.hopMaxSeconds || (hop.unit == TimeUnit::Samples && hop.amount > g.hopMaxSamples)) {
        error = "--hop " + text + ": the hop must be at most " + Number(g.hopMaxSeconds) + " s (" +
                Number(g.hopMaxSeconds * 1000.0) + "ms, or " + Number(g.hopMaxSamples) + "samples)";
        return false;
    }
    return true;
}

// Accepts two kinds of value: a count of windows per second, or a length in time or samples. Each
// has its own range, and PlanFile stores them in one record field, told apart by sign.
bool CheckLevelWindow(const std::string& text, TimeValue& window, std::string& error) {
    if (!ParseTimeValue("--level-window", text, UnitRule{true, TimeUnit::PerSecond, true}, window, error)) {
        return false;
    }
    const std::string prefix = "--level-window " + text + ": ";
    if (window.unit == TimeUnit::PerSecond) {
        // The count goes into an int32_t field in PlanFile, so a fraction would be lost and a
        // larger value would not fit. 100 passes, 0.5 and 99.5 do not.
        if (window.amount < 1.0 || window.amount != std::floor(window.amount) || window.amount > INT32_MAX) {
            error = prefix + "windows per second must be a whole number from 1 to 2147483647 (a window of at most "
                             "1 s; give 500ms or 2048samples for a length)";
            return false;
        }
        return true;
    }
    const double longest = SharedLimits().levelWindowMaxSeconds;
    // The rate is not known yet, so a length in samples is judged at the highest accepted rate,
    // where it lasts the shortest time. What fails here is too long at every rate; what passes is
    // measured again in PlanFile at the file's own rate.
    const double seconds = window.unit == TimeUnit::Samples ? window.amount / kMaxSampleRate : ToSeconds(window);
    if (window.amount < 0.0 || seconds > longest) {
        error = prefix + "a window length must be 0 (two periods of the pitch) to " + Number(longest) + " s (" +
                Number(longest * 1000.0) + "ms, or as many samples at the file's rate)";
        return false;
    }
    return true;
}

// Shared by --start and --end, with the option's name passed in for the messages. Only the sign is
// checked, since whether the point lies inside the sound depends on the file.
bool CheckTimePoint(const std::string& option, const std::string& text, TimeValue& value, std::string& error) {
    if (!ParseTimeValue(option, text, UnitRule{true, TimeUnit::Seconds, false}, value, error)) return false;
    if (value.amount < 0.0) {
        error = option + " " + text + ": a time in the file must be 0 or more (seconds, or with ms or samples)";
        return false;
    }
    return true;
}

}  // namespace

const char* ChannelWord(ChannelChoice choice) {
    switch (choice) {
        case ChannelChoice::Mix: return "mix";
        case ChannelChoice::Side: return "side";
        case ChannelChoice::Left: return "left";
        case ChannelChoice::Right: return "right";
    }
    // Reached only by a value that is none of the enumerators. Leaving out a default case lets
    // compilers warn when a new enumerator is not handled above.
    return "mix";
}

// Reads grid.hop, so CheckOptions must have succeeded first. A hop of 0.5ms is refused here,
// whatever the file.
bool CheckNoteHop(const GridSettings& grid, std::string& error) {
    // A hop in samples is checked for each file, at its rate (NoteList).
    if (grid.hop.unit != TimeUnit::Samples && ToSeconds(grid.hop) < 0.001) {
        error = "--hop " + grid.hop.text + ": notes need a hop of at least 1 ms";
        return false;
    }
    return true;
}

// Stops at the first failure, so error describes one option. The channel, hop, window and times
// are written as they pass and the rest at the very end; after a false result grid is only partly
// filled and must not be used.
bool CheckOptions(const AnalysisOptions& options, GridSettings& grid, std::string& error) {
    const auto lowest = ParseNote(options.lowest);
    if (!lowest) {
        error = "--lowest " + options.lowest + ": not a note name (like C2 or F#3) or a note number";
        return false;
    }
    const MKT_GridLimits& g = GridLimits();
    if (*lowest < g.lowestNoteMin || *lowest > g.lowestNoteMax) {
        error = "--lowest " + options.lowest + ": the lowest note must be between 0 (C-1) and 127 (G9)";
        return false;
    }
    if (options.notes < g.noteCountMin || options.notes > g.noteCountMax) {
        error = "--notes " + std::to_string(options.notes) + ": the grid must have between " +
                std::to_string(g.noteCountMin) + " and " + std::to_string(g.noteCountMax) + " notes";
        return false;
    }
    if (options.bins < 1 || options.bins > 20) {
        error = "--bins " + std::to_string(options.bins) + ": bins per note must be between 1 and 20";
        return false;
    }
    const MKT_Limits& limits = SharedLimits();
    // The negated range test also refuses NaN, which would slip through a pair of plain "too low
    // or too high" comparisons. The voicing threshold below is tested the same way.
    if (!(options.refHz >= limits.refFreqMin && options.refHz <= limits.refFreqMax)) {
        error = "--ref " + Number(options.refHz) + ": the frequency of A4 must be between " +
                Number(limits.refFreqMin) + " and " + Number(limits.refFreqMax) + " Hz";
        return false;
    }
    if (options.threads < 0 || options.threads > 1024) {
        error = "--threads " + std::to_string(options.threads) + ": must be between 1 and 1024 (0: every core)";
        return false;
    }
    if (!(options.voicingThreshold >= 0.0 && options.voicingThreshold <= 1.0)) {
        error = "--voicing-threshold " + Number(options.voicingThreshold) +
                ": the voicing threshold is a confidence between 0 and 1";
        return false;
    }
    if (options.chunkFrames < 0) {
        error = "--chunk-frames: must be 0 (automatic) or more";
        return false;
    }
    const std::string& c = options.channel;
    if (c == "mix") grid.channel = ChannelChoice::Mix;
    else if (c == "side") grid.channel = ChannelChoice::Side;
    else if (c == "left") grid.channel = ChannelChoice::Left;
    else if (c == "right") grid.channel = ChannelChoice::Right;
    else {
        error = "--channel " + c + ": must be mix, side, left or right";
        return false;
    }
    if (!CheckHop(options.hop, grid.hop, error)) return false;
    if (!CheckLevelWindow(options.levelWindow, grid.levelWindow, error)) return false;
    if (!CheckTimePoint("--start", options.start, grid.start, error)) return false;
    // An empty --end leaves grid.end unset, so endGiven has to be tested before anything reads it.
    grid.endGiven = !options.end.empty();
    if (grid.endGiven) {
        if (!CheckTimePoint("--end", options.end, grid.end, error)) return false;
        // Without a rate only values in the same kind of unit compare; the
        // rest is compared for each file.
        const bool startSamples = grid.start.unit == TimeUnit::Samples;
        const bool endSamples = grid.end.unit == TimeUnit::Samples;
        const double from = startSamples ? grid.start.amount : ToSeconds(grid.start);
        const double to = endSamples ? grid.end.amount : ToSeconds(grid.end);
        // "--start 2s --end 1500ms" compares 2 with 1.5 and is refused here. "--start 44100samples
        // --end 0.5s" mixes units and passes; PlanFile refuses it at 44100 Hz, where the end is
        // sample 22050. An end of 0 fails in any unit, because no start can lie before it.
        if ((startSamples == endSamples && !(to > from)) || !(to > 0.0)) {
            error = "--end " + options.end + ": must be later than --start " + options.start;
            return false;
        }
    }
    grid.lowestNote = *lowest;
    grid.noteCount = options.notes;
    grid.binsPerNote = options.bins;
    grid.refFreq = options.refHz;
    return true;
}

// Expects a grid that CheckOptions has accepted; options supplies the typed texts for messages,
// the thread count and the chunk size. On false, plan may be partly written.
bool PlanFile(const AnalysisOptions& options, const GridSettings& grid, const SoundFile& sound,
              FileAnalysis& plan, std::string& error) {
    // OpenSound keeps the rate within 1..kMaxSampleRate, so every product
    // below stays far inside a double's exact integers and an int64_t.
    const int32_t rate = sound.info.samplerate;
    const int64_t total = sound.info.frames;
    const std::string atRate = " at " + std::to_string(rate) + " Hz";

    // A time is rounded to the nearest whole sample: 10ms is 441 samples at 44100 Hz, and 110 at
    // 11025 Hz, where it comes to 110.25.
    const double hop = grid.hop.unit == TimeUnit::Samples ? grid.hop.amount
                                                          : std::floor(ToSamples(grid.hop, rate) + 0.5);
    // 0.01ms at 44100 Hz is 0.441 samples and rounds to 0. Such a hop would never advance, and the
    // divisions by hopSamples below need at least 1.
    if (hop < 1.0) {
        error = "--hop " + grid.hop.text + ": comes to less than one sample" + atRate;
        return false;
    }

    double window;  // the record's levelWindow: > 0 per second, <= 0 minus samples
    if (grid.levelWindow.unit == TimeUnit::PerSecond) {
        window = grid.levelWindow.amount;
    } else {
        const double samples = grid.levelWindow.unit == TimeUnit::Samples
                                   ? grid.levelWindow.amount
                                   : std::floor(ToSamples(grid.levelWindow, rate) + 0.5);
        const double longest = SharedLimits().levelWindowMaxSeconds;
        // Rounded down, so that the longest window allowed is a whole number of samples not
        // exceeding the limit in seconds.
        const double most = std::floor(longest * rate);
        if (samples > most) {
            error = "--level-window " + grid.levelWindow.text + ": the window must be at most " + Number(longest) +
                    " s, " + Number(most) + " samples" + atRate;
            return false;
        }
        // The minus sign marks a length: 500ms at 44100 Hz becomes -22050, while 100 per second
        // stays +100. A length of 0 stays 0, the two-period window.
        window = -samples;
    }

    const double fileSeconds = static_cast<double>(total) / rate;
    auto sampleOf = [rate](const TimeValue& t) {
        return t.unit == TimeUnit::Samples ? t.amount : std::floor(ToSamples(t, rate) + 0.5);
    };
    const double startSample = sampleOf(grid.start);
    // An empty file ends here too: its total is 0, and no start is below that.
    if (startSample >= static_cast<double>(total)) {
        error = "--start " + options.start + ": not before the end of the file (" + Seconds(fileSeconds) + ")";
        return false;
    }
    double endSample = static_cast<double>(total);
    if (grid.endGiven) {
        // Start and end are both in samples now, so mixed units can be compared. The order is
        // checked before the end is clipped to the file, so an --end past the last sample simply
        // means the end of the file.
        const double wanted = sampleOf(grid.end);
        if (wanted <= startSample) {
            error = "--end " + options.end + ": must be later than --start " + options.start;
            return false;
        }
        endSample = std::min(endSample, wanted);
    }

    MK_WaveParamEx& p = plan.base;
    // Clears every field first; those not set below, such as sampleCount, stay 0 until a call's
    // record is completed for its chunk.
    p = MK_WaveParamEx{};
    p.sampleRate = rate;
    p.bitsPerSample = sound.layout.bitsPerSample;
    p.channels = sound.layout.channels;
    p.lowestNote = grid.lowestNote;
    p.noteCount = grid.noteCount;
    p.binsPerNote = grid.binsPerNote;
    p.levelWindow = static_cast<int32_t>(window);  // within +-INT32_MAX, checked above
    p.channelMode = sound.layout.channelMode;
    p.frameStep = static_cast<int32_t>(hop);        // at most 6e7, checked with the options

    plan.hopSamples = static_cast<int64_t>(hop);
    // Frames stay on the grid of the whole file (centres at multiples of
    // the hop), so a part's rows are rows of the whole file's track.
    const int64_t hopCount = plan.hopSamples;
    // Rounds the start up to a multiple of the hop: with a hop of 441, start 1000 gives 1440 / 441
    // = 3 and so 1323, while 882 stays 882.
    plan.firstSample = (static_cast<int64_t>(startSample) + hopCount - 1) / hopCount * hopCount;
    plan.endSample = static_cast<int64_t>(endSample);
    // Rounding up can step over a short range: start 1000 and end 1300 with a hop of 441 give a
    // first centre of 1323, past the end.
    if (plan.firstSample >= plan.endSample) {
        error = "no frame centre lies between --start " + options.start + " and --end " +
                (grid.endGiven ? options.end : std::string("(the end)")) + " with --hop " + grid.hop.text;
        return false;
    }
    // Frame k is centred on firstSample + k * hop, for every centre before endSample.
    const int64_t frames = (plan.endSample - plan.firstSample + plan.hopSamples - 1) / plan.hopSamples;
    // The count is rounded up and the end is exclusive: from 1323 to 2646 with a hop of 441 there
    // are 3 frames, at 1323, 1764 and 2205.
    plan.run = FrameRun{plan.firstSample, plan.hopSamples, frames, total};
    plan.reach = ReadReach{rate, grid.lowestNote, p.levelWindow, grid.refFreq};
    plan.margin = ReadMargin(plan.reach);

    // About two seconds of frames per chunk; on a file long enough that
    // every worker still gets eight chunks, up to five seconds (each call
    // plans its grid and window cache again: longer chunks spread that over
    // more frames, and each running call holds a few megabytes more).
    // Fewer when a row is long, and never more than one library call's
    // spectrum can hold.
    const int64_t row = static_cast<int64_t>(grid.noteCount) * grid.binsPerNote;
    int64_t chunk = options.chunkFrames;
    if (chunk == 0) {
        // At 44100 Hz with a hop of 441 these come to 200 and 500 frames. The lower bound of 1
        // matters when one hop is longer than the whole span.
        const int64_t twoSeconds = std::max<int64_t>(1, 2 * static_cast<int64_t>(rate) / plan.hopSamples);
        const int64_t fiveSeconds = std::max<int64_t>(1, 5 * static_cast<int64_t>(rate) / plan.hopSamples);
        const unsigned cores = AllCores();
        // Asking for more threads than cores does not shrink the chunks, because the count is
        // capped at the cores.
        const int64_t workers = options.threads > 0 ? std::min<unsigned>(static_cast<unsigned>(options.threads), cores)
                                                    : cores;
        // The longer chunks only while their spectrum rows stay within 1 MiB:
        // every chunk in flight holds its rows.
        const int64_t longest = std::min(fiveSeconds, std::max<int64_t>(1, (int64_t{1} << 19) / row));
        // With limits of 200 and 500 frames, 60 values per row and 8 workers, 60000 frames give
        // min(500, 937) = 500. A run of 3000 frames gives 3000 / 64 = 46, so the two-second size
        // of 200 wins.
        chunk = std::max(twoSeconds, std::min(longest, frames / (8 * workers)));
        chunk = std::min<int64_t>(chunk, std::max<int64_t>(1, (int64_t{1} << 22) / row));
    }
    // Applies to a typed --chunk-frames as well, keeping frames times row length within a signed
    // 32-bit count.
    chunk = std::min<int64_t>(chunk, INT32_MAX / row);
    // A chunk never holds more frames than the run, and never fewer than one.
    plan.chunkFrames = std::max<int64_t>(1, std::min(chunk, frames));

    // Every chunk's buffer must fit the record's signed 32-bit count.
    const int64_t span = (plan.chunkFrames - 1) * plan.hopSamples + 2 * plan.margin + 2 * kChunkAlignment;
    // A long span alone does no harm, since a chunk's buffer is cut at the sound's ends and cannot
    // outgrow a sound that itself fits 32 bits. ReadMargin's fallback of 4e18 doubles to 8e18,
    // which still fits an int64_t.
    if (span > INT32_MAX && total > INT32_MAX) {
        error = "these settings read too far around each frame for a file this long";
        return false;
    }
    return true;
}

// Returns the first reason that applies, so the order decides which one is named when several do.
// Pass the record of the failed call: plan.base alone has a sampleCount of 0 and would be reported
// as a sound without samples.
std::string DescribeRejectedRecord(const MK_WaveParamEx& r, double refFreq) {
    // The negated test catches NaN with zero and negative values; infinity passes it and needs its
    // own check.
    if (!(refFreq > 0.0) || std::isinf(refFreq)) return "the reference frequency must be a finite number of Hz above 0";
    if (r.sampleCount <= 0) return "the sound holds no samples";
    if (r.sampleRate <= 0) return "the sample rate must be above 0";
    if (r.bitsPerSample != 8 && r.bitsPerSample != 16) return "samples must be 8 or 16 bits";
    if (r.channels != 1 && r.channels != 2) return "the sound must be mono or stereo";
    if (r.noteCount <= 0) return "the grid must have at least one note";
    if (r.binsPerNote < 1 || r.binsPerNote > 20) return "bins per note must be between 1 and 20";
    return "the library rejected the analysis settings";
}

}  // namespace morvik_cli
