// The options the commands share, as the help texts give them.
#include "commands/command_line.h"

#include <cstdio>

#include "morvik_track.h"
#include "run/note_names.h"
#include "run/option_values.h"
#include "run/settings_range.h"

namespace morvik_cli {

// Declares the options on a CLI11 subcommand and ties each to a field of an AnalysisOptions
// object; no analysis happens here. CLI11 keeps references to those fields and writes them while
// parsing, so the object must outlive the parse and already hold its defaults when the Add
// functions run. The help texts take many of their bounds from the library, but no range validator
// is attached: the commands call CheckOptions on the filled object before they open an input.
// EmptyFormatGiven is different, since it looks at the result of a parse.
const char* const kExitCodesHelp =
    "Exit codes: 0 success; 1 an input could not be read or analysed, or an output\n"
    "could not be written (the other inputs are still processed); 2 a wrong command\n"
    "line: unknown option, missing argument or value out of range.\n";

// The callbacks passed to each() run only for an option that was given, so a value equal to the
// default still sets its Given flag. type_name changes the label in the help, not what is
// accepted. The empty group of --chunk-frames keeps it out of the help while it still parses.
void AddAnalysisOptions(CLI::App* cmd, AnalysisOptions& o) {
    // The ranges the companion library gives, as the checks read them.
    MKT_Limits limits;
    MKT_GetLimits(&limits);
    MKT_GridLimits grid;
    MKT_GetGridLimits(&grid);
    const SettingsRange bins = AcceptedRange(MKT_FIELD_BINS);
    char refHelp[96], windowLength[32];
    std::snprintf(refHelp, sizeof refHelp, "Frequency of A4 in Hz (440 or 440Hz), %g to %g", limits.refFreqMin,
                  limits.refFreqMax);
    // Both buffers are local, which is enough because CLI11 keeps its own copy of a description.
    std::snprintf(windowLength, sizeof windowLength, "%g s", limits.levelWindowMaxSeconds);
    // One bound serves two limits: the highest first note is also the ceiling for the last one. A
    // grid from note 36 with 60 notes ends at 36 + 60 - 1 = 95.
    const std::string top = std::to_string(grid.lowestNoteMax) + " (" + NoteName(grid.lowestNoteMax) + ")";
    cmd->add_option("--hop", o.hop,
                    "Time between frame centres, with its unit: samples (441samples, whole), milliseconds "
                    "(10ms, 2.5ms, rounded to the nearest sample) or seconds (0.01s); at most " +
                        ShortestText(grid.hopMaxSeconds) + " s")
        ->capture_default_str();
    cmd->add_option("--lowest", o.lowest,
                    "Lowest note of the grid: a name (C2, F#1, Bb3) or a note number " +
                        std::to_string(grid.lowestNoteMin) + ".." + std::to_string(grid.lowestNoteMax))
        ->capture_default_str()
        ->each([&o](const std::string&) { o.lowestGiven = true; });
    cmd->add_option("--notes", o.notes,
                    "Notes in the grid, " + std::to_string(grid.noteCountMin) + ".." +
                        std::to_string(grid.noteCountMax) + ", up to note " + top)
        ->type_name("INT")
        ->capture_default_str()
        ->each([&o](const std::string&) { o.notesGiven = true; });
    // Neither --fmin nor --fmax captures a default, so the help shows none for them.
    cmd->add_option("--fmin", o.fmin,
                    "In place of --lowest: the grid's lowest note as a frequency (65.4 or 65.4Hz, the nearest "
                    "note) or a note name (C2)")
        ->type_name("HZ|NOTE");
    cmd->add_option("--fmax", o.fmax,
                    "In place of --notes: the grid's highest note as a frequency or a note name; every bin at "
                    "or below half the sample rate")
        ->type_name("HZ|NOTE");
    cmd->add_option("--bins", o.bins,
                    "Spectrum bins per note, " + ShortestText(bins.least) + ".." + ShortestText(bins.most))
        ->type_name("INT")
        ->capture_default_str();
    cmd->add_option("--ref", o.ref, refHelp)->type_name("FLOAT")->capture_default_str();
    // channelGiven goes on to OpenSound, which can thus tell a chosen mix from the default one.
    cmd->add_option("--channel", o.channel,
                    "Stereo fold: mix, side (half of left minus right), left or right; with more than two "
                    "channels mix (the average of all), left or right must be given")
        ->capture_default_str()
        ->each([&o](const std::string&) { o.channelGiven = true; });
    // Once planned, a positive window is a rate and a negative one a length in samples, as RunInfo
    // prints them. At 22050 Hz, 100 per second gives (22050 + 99) / 100 = 221 samples, rounded up.
    cmd->add_option("--level-window", o.levelWindow,
                    std::string("Peak-level window: windows per second, a whole number (100 or 100/s), or a "
                                "length of at most ") +
                        windowLength +
                        " in milliseconds (20ms), seconds (0.02s) or samples (2048samples); never shorter "
                        "than two periods of the pitch")
        ->capture_default_str();
    // A start other than 0, or a given --end, makes TryLive leave standard input to the ordinary
    // path.
    cmd->add_option("--start", o.start,
                    "Only frames centred at or after this time: seconds (1.5), or 1500ms or 66150samples; "
                    "frames stay on the whole file's grid of hops")
        ->capture_default_str();
    // The end is exclusive and the start inclusive, so adjoining excerpts share no frame.
    cmd->add_option("--end", o.end,
                    "Only frames centred before this time: seconds, or with ms or samples (default: the end)");
    // Above the core count this adds files side by side, not analyses: with 16 on 8 cores,
    // ForEachFile may drive 16 files while the pool has 8 workers.
    cmd->add_option("--threads", o.threads, "Worker threads (default 0: every core)")->capture_default_str();
    // Hides the bar alone; Complain does not look at it.
    cmd->add_flag("-q,--quiet", o.quiet, "No progress bar (it is only shown when stderr is a terminal)");
    // For tests and experiments: frames per chunk, 0 chooses.
    cmd->add_option("--chunk-frames", o.chunkFrames, "")->group("");
}

void AddVoicingOption(CLI::App* cmd, AnalysisOptions& o) {
    const SettingsRange threshold = AcceptedRange(MKT_FIELD_VOICING_THRESHOLD);
    cmd->add_option("--voicing-threshold", o.voicingThreshold,
                    "Confidence (" + ShortestText(threshold.least) + ".." + ShortestText(threshold.most) +
                        ") from which a frame counts as voiced; short gaps and very short voiced runs are then "
                        "smoothed over (docs/voicing.md)")
        ->type_name("FLOAT")
        ->capture_default_str();
}

void AddLiveOption(CLI::App* cmd, AnalysisOptions& o) {
    // RunTables passes this to VoicingStream::Start; RunPlot and RunView leave that argument at
    // its default.
    cmd->add_flag("--live", o.live,
                  "Voicing by the live rule: each frame decided from the sound up to 70 ms after it (at a 10 ms "
                  "hop), as a live input gets it 0.5 s after the sound at the default grid, instead of the 3 s "
                  "around it (docs/voicing.md); on a file it shows what a live input would have shown");
}

// Call it after the parse, on a command that has --format: CLI11's count throws for an unknown
// option name.
bool EmptyFormatGiven(const CLI::App* cmd, const std::string& format) {
    // The string is empty both when --format is absent and when it is given as '', so only the
    // count tells them apart.
    if (cmd->count("--format") == 0 || !format.empty()) return false;
    std::fprintf(stderr, "morvik: --format '': give a format name (see morvik %s --help)\n", cmd->get_name().c_str());
    return true;
}

}  // namespace morvik_cli
