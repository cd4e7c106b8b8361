// Option checks in words and the per-file plan: hop and level window in
// samples, the frames inside --start/--end, the read margin and chunk size.
#include "analysis_settings.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "note_names.h"

namespace morvik_cli {

namespace {

// A non-negative number with an optional unit suffix: "2.5ms" -> 2.5, "ms".
bool SplitNumber(const std::string& text, double& value, std::string& unit) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || !std::isfinite(value)) return false;
    unit = std::string(end);
    return true;
}

std::string Seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", s);
    return text;
}

}  // namespace

bool CheckOptions(const AnalysisOptions& options, GridSettings& grid, std::string& error) {
    const auto lowest = ParseNote(options.lowest);
    if (!lowest) {
        error = "--lowest " + options.lowest + ": not a note name (like C2 or F#3) or a note number";
        return false;
    }
    if (*lowest < 0 || *lowest > 127) {
        error = "--lowest " + options.lowest + ": the lowest note must be between 0 (C-1) and 127 (G9)";
        return false;
    }
    if (options.notes < 1 || options.notes > 128) {
        error = "--notes " + std::to_string(options.notes) + ": the grid must have between 1 and 128 notes";
        return false;
    }
    if (options.bins < 1 || options.bins > 20) {
        error = "--bins " + std::to_string(options.bins) + ": bins per note must be between 1 and 20";
        return false;
    }
    if (!(options.refHz > 0.0) || !std::isfinite(options.refHz) || options.refHz > 100000.0) {
        error = "--ref: the reference frequency must be a number of Hz above 0 (and at most 100000)";
        return false;
    }
    if (options.threads < 0 || options.threads > 1024) {
        error = "--threads " + std::to_string(options.threads) + ": must be between 1 and 1024 (0: every core)";
        return false;
    }
    if (options.startSeconds < 0.0 || !std::isfinite(options.startSeconds)) {
        error = "--start: must be 0 or more seconds";
        return false;
    }
    if (options.endSeconds >= 0.0 && options.endSeconds <= options.startSeconds) {
        error = "--end: must be later than --start";
        return false;
    }
    if (!(options.voicingThreshold >= 0.0 && options.voicingThreshold <= 1.0)) {
        error = "--voicing-threshold: must be a confidence between 0 and 1";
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
    double value;
    std::string unit;
    if (!SplitNumber(options.hop, value, unit) || value <= 0 ||
        !(unit.empty() || unit == "ms" || unit == "samples")) {
        error = "--hop " + options.hop + ": must be milliseconds above 0 (10, 2.5ms) or a sample count (441samples)";
        return false;
    }
    if (!SplitNumber(options.levelWindow, value, unit) || value < 0 ||
        !(unit.empty() || unit == "ms" || unit == "samples")) {
        error = "--level-window " + options.levelWindow +
                ": must be windows per second (100), milliseconds (20ms) or samples (2048samples)";
        return false;
    }
    grid.lowestNote = *lowest;
    grid.noteCount = options.notes;
    grid.binsPerNote = options.bins;
    grid.refFreq = options.refHz;
    return true;
}

bool PlanFile(const AnalysisOptions& options, const GridSettings& grid, const SoundFile& sound,
              FileAnalysis& plan, std::string& error) {
    const int32_t rate = sound.info.samplerate;
    const int64_t total = sound.info.frames;
    double value;
    std::string unit;

    SplitNumber(options.hop, value, unit);
    const double hop = unit == "samples" ? std::floor(value) : std::floor(value * rate / 1000.0 + 0.5);
    if (hop < 1.0 || hop > INT32_MAX) {
        error = "--hop " + options.hop + " comes to " + (hop < 1.0 ? "less than one sample" : "too many samples") +
                " at " + std::to_string(rate) + " Hz";
        return false;
    }

    SplitNumber(options.levelWindow, value, unit);
    double window;  // the record's levelWindow: > 0 per second, <= 0 minus samples
    if (unit.empty()) {
        window = std::floor(value);
    } else {
        window = -(unit == "samples" ? std::floor(value) : std::floor(value * rate / 1000.0 + 0.5));
    }
    if (window > INT32_MAX || window < -static_cast<double>(INT32_MAX)) {
        error = "--level-window " + options.levelWindow + " is too long";
        return false;
    }

    const double fileSeconds = static_cast<double>(total) / rate;
    const double startSample = std::floor(options.startSeconds * rate + 0.5);
    if (startSample >= static_cast<double>(total)) {
        error = "--start " + Seconds(options.startSeconds) + " is not before the end of the file (" +
                Seconds(fileSeconds) + ")";
        return false;
    }
    double endSample = static_cast<double>(total);
    if (options.endSeconds >= 0.0) endSample = std::min(endSample, std::floor(options.endSeconds * rate + 0.5));

    MK_WaveParamEx& p = plan.base;
    p = MK_WaveParamEx{};
    p.sampleRate = rate;
    p.bitsPerSample = sound.layout.bitsPerSample;
    p.channels = sound.layout.channels;
    p.lowestNote = grid.lowestNote;
    p.noteCount = grid.noteCount;
    p.binsPerNote = grid.binsPerNote;
    p.levelWindow = static_cast<int32_t>(window);
    p.channelMode = sound.layout.channelMode;
    p.frameStep = static_cast<int32_t>(hop);

    plan.hopSamples = static_cast<int64_t>(hop);
    // Frames stay on the grid of the whole file (centres at multiples of
    // the hop), so a part's rows are rows of the whole file's track.
    const int64_t hopCount = static_cast<int64_t>(hop);
    plan.firstSample = (static_cast<int64_t>(startSample) + hopCount - 1) / hopCount * hopCount;
    plan.endSample = static_cast<int64_t>(endSample);
    if (plan.firstSample >= plan.endSample) {
        error = "no frame centre lies between --start and --end with this hop";
        return false;
    }
    // Frame k is centred on firstSample + k * hop, for every centre before endSample.
    const int64_t frames = (plan.endSample - plan.firstSample + plan.hopSamples - 1) / plan.hopSamples;
    plan.run = FrameRun{plan.firstSample, plan.hopSamples, frames, total};
    plan.reach = ReadReach{rate, grid.lowestNote, p.levelWindow, grid.refFreq};
    plan.margin = ReadMargin(plan.reach);

    // About two seconds of frames per chunk, fewer when a row is long, and
    // never more than one library call's spectrum can hold.
    const int64_t row = static_cast<int64_t>(grid.noteCount) * grid.binsPerNote;
    int64_t chunk = options.chunkFrames;
    if (chunk == 0) {
        chunk = std::max<int64_t>(1, 2 * static_cast<int64_t>(rate) / plan.hopSamples);
        chunk = std::min<int64_t>(chunk, std::max<int64_t>(1, (int64_t{1} << 22) / row));
    }
    chunk = std::min<int64_t>(chunk, INT32_MAX / row);
    plan.chunkFrames = std::max<int64_t>(1, std::min(chunk, frames));

    // Every chunk's buffer must fit the record's signed 32-bit count.
    const int64_t span = (plan.chunkFrames - 1) * plan.hopSamples + 2 * plan.margin + 2 * kChunkAlignment;
    if (span > INT32_MAX && total > INT32_MAX) {
        error = "these settings read too far around each frame for a file this long";
        return false;
    }
    return true;
}

std::string DescribeRejectedRecord(const MK_WaveParamEx& r, double refFreq) {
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
