// The morvik command line: subcommands, their options and help texts
// (CLI11), and the mapping of parse errors to the documented exit codes.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "commands/demo.h"
#include "commands/info.h"
#include "commands/notes.h"
#include "commands/pitch.h"
#include "commands/plot.h"
#include "commands/spectrum.h"
#include "commands/tune.h"
#include "commands/view.h"
#include "commands/tune_ranges.h"
#include "morvik.h"
#include "morvik_track.h"
#include "output/temporary_files.h"
#include "run/exit_codes.h"
#include "run/tool_defaults.h"
#include "run/tool_version.h"

using namespace morvik_cli;

namespace {

const char* const kExitCodes =
    "Exit codes: 0 success; 1 an input could not be read or analysed, or an output\n"
    "could not be written (the other inputs are still processed); 2 a wrong command\n"
    "line: unknown option, missing argument or value out of range.\n";

void AddAnalysisOptions(CLI::App* cmd, AnalysisOptions& o) {
    // The ranges the companion library gives, as the checks read them.
    MKT_Limits limits;
    MKT_GetLimits(&limits);
    char refHelp[96], windowLength[32];
    std::snprintf(refHelp, sizeof refHelp, "Frequency of A4 in Hz (440 or 440Hz), %g to %g", limits.refFreqMin,
                  limits.refFreqMax);
    std::snprintf(windowLength, sizeof windowLength, "%g s", limits.levelWindowMaxSeconds);
    cmd->add_option("--hop", o.hop,
                    "Time between frame centres, with its unit: samples (441samples, whole), milliseconds "
                    "(10ms, 2.5ms, rounded to the nearest sample) or seconds (0.01s); at most 60 s")
        ->capture_default_str();
    cmd->add_option("--lowest", o.lowest, "Lowest note of the grid: a name (C2, F#1, Bb3) or a note number 0..127")
        ->capture_default_str()
        ->each([&o](const std::string&) { o.lowestGiven = true; });
    cmd->add_option("--notes", o.notes, "Notes in the grid, 1..128, up to note 127 (G9)")
        ->type_name("INT")
        ->capture_default_str()
        ->each([&o](const std::string&) { o.notesGiven = true; });
    cmd->add_option("--fmin", o.fmin,
                    "In place of --lowest: the grid's lowest note as a frequency (65.4 or 65.4Hz, the nearest "
                    "note) or a note name (C2)")
        ->type_name("HZ|NOTE");
    cmd->add_option("--fmax", o.fmax,
                    "In place of --notes: the grid's highest note as a frequency or a note name; every bin at "
                    "or below half the sample rate")
        ->type_name("HZ|NOTE");
    cmd->add_option("--bins", o.bins, "Spectrum bins per note, 1..20")->type_name("INT")->capture_default_str();
    cmd->add_option("--ref", o.ref, refHelp)->type_name("FLOAT")->capture_default_str();
    cmd->add_option("--channel", o.channel,
                    "Stereo fold: mix, side (half of left minus right), left or right; with more than two "
                    "channels mix (the average of all), left or right must be given")
        ->capture_default_str()
        ->each([&o](const std::string&) { o.channelGiven = true; });
    cmd->add_option("--level-window", o.levelWindow,
                    std::string("Peak-level window: windows per second, a whole number (100 or 100/s), or a "
                                "length of at most ") +
                        windowLength +
                        " in milliseconds (20ms), seconds (0.02s) or samples (2048samples); never shorter "
                        "than two periods of the pitch")
        ->capture_default_str();
    cmd->add_option("--start", o.start,
                    "Only frames centred at or after this time: seconds (1.5), or 1500ms or 66150samples; "
                    "frames stay on the whole file's grid of hops")
        ->capture_default_str();
    cmd->add_option("--end", o.end,
                    "Only frames centred before this time: seconds, or with ms or samples (default: the end)");
    cmd->add_option("--threads", o.threads, "Worker threads (default 0: every core)")->capture_default_str();
    cmd->add_flag("-q,--quiet", o.quiet, "No progress bar (it is only shown when stderr is a terminal)");
    // For tests and experiments: frames per chunk, 0 chooses.
    cmd->add_option("--chunk-frames", o.chunkFrames, "")->group("");
}

void AddVoicingOption(CLI::App* cmd, AnalysisOptions& o) {
    cmd->add_option("--voicing-threshold", o.voicingThreshold,
                    "Confidence (0..1) from which a frame counts as voiced; short gaps and very short voiced runs "
                    "are then smoothed over (docs/voicing.md)")
        ->type_name("FLOAT")
        ->capture_default_str();
}

void AddLiveOption(CLI::App* cmd, AnalysisOptions& o) {
    cmd->add_flag("--live", o.live,
                  "Voicing by the live rule: each frame decided from the sound up to 70 ms after it (at a 10 ms "
                  "hop), as a live input gets it 0.5 s after the sound at the default grid, instead of the 3 s "
                  "around it (docs/voicing.md); on a file it shows what a live input would have shown");
}

// The first argument CLI11 could not place that looks like an option, or
// "": CLI11 reports a missing file or subcommand before it, which hides the
// real mistake (an unknown option, or a file name starting with "-").
std::string UnknownOption(const CLI::App& app) {
    for (const std::string& arg : app.remaining(true)) {
        // "--" only ends the options: what is missing then is an argument.
        if (arg.size() > 1 && arg[0] == '-' && arg != "--") return arg;
    }
    return "";
}

// Help and version go to standard output: a failed write (a full disk, a
// closed pipe) is an error like any other output's.
// errno is cleared before the text is written.
int HelpWritten(int code) {
    std::cout.flush();
    if (std::cout.fail() || std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "morvik: cannot write to standard output: %s\n", std::strerror(errno ? errno : EIO));
        return kExitFileFailed;
    }
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread starts: interrupts are taken by one watcher thread,
    // which removes unfinished output files.
    WatchSignalsForTemporaries();
    const std::string version =
        std::string("morvik ") + kToolVersion + " (library version " + std::to_string(MK_GetDllVer()) + ")";
    CLI::App app{"morvik " + std::string(kToolVersion) +
                 ": pitch tracks, semitone spectra and plots of sound files (WAV, AIFF, FLAC, Ogg and what "
                 "else libsndfile reads; - reads standard input).",
                 "morvik"};
    app.footer(kExitCodes);
    app.require_subcommand(1);
    app.set_version_flag("--version", version);

    AnalysisOptions analysis = DefaultAnalysisOptions();
    OutputOptions out;
    std::vector<std::string> files;
    std::string plotOutput, demoOutput;
    DemoOptions demo;

    CLI::App* pitch = app.add_subcommand(
        "pitch", "One row per frame: time (s) of the frame centre, cent value, frequency (Hz), note with its "
                 "cents offset (A4+03), peak level, harmonic sum, voiced (1 where the frame holds a pitched tone, "
                 "else 0) and the confidence of that decision (0..1). The library's values (cent, level, "
                 "harmonic) are written on every frame, voiced or not.");
    pitch->add_option("FILE", files, "Sound files")->required();
    pitch->add_option("-o,--output", out.output,
                      "Output file, - for standard output (the default for one input), or a directory (DIR/, "
                      "created if needed) that gets NAME.csv per input; several inputs need a directory, or get "
                      "NAME.pitch.csv beside them without -o. An input is never overwritten.");
    pitch->add_option("--format", out.format,
                      "csv, tsv or json, in any case (default: from the output's extension, else csv); an "
                      "extension that says otherwise is an error");
    pitch->add_option("--unvoiced", out.unvoiced,
                      "freq_hz of unvoiced frames: keep (the pitch's frequency, as on every frame), zero (0, as "
                      "trackers that write 0 for no pitch) or empty (an empty field, null in JSON, as trackers "
                      "that give NaN)")
        ->capture_default_str();
    AddVoicingOption(pitch, analysis);
    AddLiveOption(pitch, analysis);
    AddAnalysisOptions(pitch, analysis);
    pitch->footer(kExitCodes);

    CLI::App* spectrum = app.add_subcommand(
        "spectrum", "The semitone spectrum of every frame: CSV with a row per frame and a column per bin (the "
                    "bin's note number in the header), a NumPy .npy array of uint16, shape (frames, bins), or an "
                    ".npz archive of that array (spectrum) with times (s) and bin_notes.");
    spectrum->add_option("FILE", files, "Sound files")->required();
    spectrum->add_option("-o,--output", out.output,
                         "Output file, - for standard output, or a directory, as for pitch");
    spectrum->add_option("--format", out.format,
                         "csv, npy or npz, in any case (default: from the output's extension, else csv); npz "
                         "holds the arrays spectrum, times (s) and bin_notes");
    AddAnalysisOptions(spectrum, analysis);
    spectrum->footer(kExitCodes);

    CLI::App* notes = app.add_subcommand(
        "notes", "The notes: one row per note with onset and offset (s), MIDI note number, name (A4), the "
                 "note's own pitch in cents (6900 = A4 at the reference) and velocity 1..127; or a MIDI file, "
                 "or an Audacity label track.");
    notes->add_option("FILE", files, "Sound files")->required();
    notes->add_option("-o,--output", out.output,
                      "Output file, - for standard output, or a directory, as for pitch: .csv, .tsv, .json, "
                      ".txt (labels) or .mid");
    notes->add_option("--format", out.format,
                      "csv, tsv, json, labels (start, end and note name per line, tab-separated) or mid, in any "
                      "case (default: from the output's extension, else csv)");
    AddAnalysisOptions(notes, analysis);
    AddVoicingOption(notes, analysis);
    AddLiveOption(notes, analysis);
    notes->footer(kExitCodes);

    CLI::App* tune = app.add_subcommand(
        "tune", "A tuner: the current note, its deviation in cents as a bar and the level, redrawn in place on a "
                "terminal, or a line per frame (time, note, cents, level in dB) otherwise. FILE - reads a live WAV "
                "stream (arecord -f S16_LE -r 44100 -c 1 -t wav - | morvik tune -) as it arrives.");
    std::string tuneFile, tuneOutput, tuneRange;
    tune->add_option("FILE", tuneFile, "Sound file, or - for standard input")->required();
    tune->add_option("-o,--output", tuneOutput, "Output file, - for standard output (the default)");
    tune->add_option("--range", tuneRange,
                     "The grid for an instrument: " + TuneRangeNames() +
                         " (the lowest note sets the delay: 0.47 s at C2, 0.27 s at C3; docs/cli.md); "
                         "--lowest and --notes (or --fmin and --fmax) choose it instead");
    AddVoicingOption(tune, analysis);
    tune->add_flag("--live", analysis.live, "The live rule's voicing: always on for tune (accepted for symmetry)");
    AddAnalysisOptions(tune, analysis);
    tune->footer(kExitCodes);

    CLI::App* plot = app.add_subcommand(
        "plot", "A picture of the spectrum over time on the semitone grid (note names on the left, Hz on the "
                "right), with the pitch track drawn over it where the frames are voiced (as morvik pitch "
                "decides; fainter where the confidence is lower) and the level as a strip underneath.");
    std::string plotFile;
    PlotOptions picture;
    plot->add_option("FILE", plotFile, "Sound file")->required();
    plot->add_option("-o,--output", plotOutput, "The picture: OUT.png or OUT.svg")->required();
    plot->add_option("--width", picture.width,
                     "Picture width in pixels, 400..10000 (default: two pixels per frame, from 900 up to a plot "
                     "area of 4000, where frames start to share columns)");
    plot->add_option("--height", picture.height, "Picture height in pixels, 300..4000 (default: from the notes)");
    plot->add_option("--db-range", picture.dbRange, "Decibels from the loudest bin to the darkest colour, 10..200")
        ->capture_default_str();
    AddVoicingOption(plot, analysis);
    AddAnalysisOptions(plot, analysis);
    plot->add_flag("--note-boxes", picture.noteBoxes,
                   "Draw the notes (those of morvik notes) as boxes over the spectrum, named when wide enough");
    plot->footer(kExitCodes);

    CLI::App* viewCmd = app.add_subcommand(
        "view", "One self-contained HTML page to look and listen: the spectrum, the pitch line and the notes, "
                "zoomed and panned with wheel, drag and keys, with the sound embedded (Ogg Vorbis) and a cursor "
                "following playback. Opens in any current browser without a network or a server.");
    std::string viewFile;
    ViewOptions viewOptions;
    viewCmd->add_option("FILE", viewFile, "Sound file")->required();
    viewCmd->add_option("-o,--output", viewOptions.output, "The page: NAME.html")->required();
    viewCmd->add_flag("--no-audio", viewOptions.noAudio, "Leave the sound out of the page (smaller, no playback)");
    viewCmd->add_option("--db-range", viewOptions.dbRange,
                        "Decibels from the loudest bin to the darkest colour at first, 10..200 (the page's [ and ] "
                        "change it)")
        ->capture_default_str();
    AddAnalysisOptions(viewCmd, analysis);
    AddVoicingOption(viewCmd, analysis);
    viewCmd->footer(kExitCodes);

    CLI::App* info = app.add_subcommand(
        "info", "The file's format as read, the analysis settings that would be used, and the frame count.");
    info->add_option("FILE", files, "Sound files")->required();
    AddAnalysisOptions(info, analysis);
    info->footer(kExitCodes);

    CLI::App* demoCmd = app.add_subcommand(
        "demo", "Writes the built-in example: a short melody of harmonic tones with vibrato and a rest.");
    demoCmd->add_option("OUT", demoOutput, "Sound file to write: .wav, .aif, .aiff, .flac or .ogg")->required();
    demoCmd->add_option("--rate", demo.sampleRate, "Sample rate in Hz")->capture_default_str();
    demoCmd->add_option("--channels", demo.channels,
                        "1 to 8: the melody, an octave lower on channel 2, a quiet 220 Hz drone on the rest")
        ->capture_default_str();
    demoCmd->add_option("--bits", demo.sampleFormat, "Samples: 8, 16, 24, 32 or float (Ogg is always Vorbis)")
        ->capture_default_str();
    demoCmd->add_flag("--force", demo.force, "Replace OUT if it exists (without it an existing file is refused)");
    demoCmd->footer(kExitCodes);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        errno = 0;
        return HelpWritten(app.exit(e));
    } catch (const CLI::CallForAllHelp& e) {
        errno = 0;
        return HelpWritten(app.exit(e));
    } catch (const CLI::CallForVersion& e) {
        errno = 0;
        return HelpWritten(app.exit(e));
    } catch (const CLI::ParseError& e) {
        std::string unknown = UnknownOption(app);
        std::string message = e.what();
        const std::vector<std::string> words = app.remaining(false);
        if (unknown.empty() && app.get_subcommands().empty() && !words.empty()) {
            message = "unknown command " + words.front() + ": give pitch, spectrum, notes, tune, plot, view, info or demo";
        } else if (!unknown.empty()) {
            message = "unknown option " + unknown;
            if (unknown.compare(0, 2, "--") != 0) message += " (a file whose name starts with - goes after --)";
        } else if (const std::string raw = "Could not convert: "; message.compare(0, raw.size(), raw) == 0) {
            // "Could not convert: --threads = 1e99": the value as typed.
            const std::string rest = message.substr(raw.size());
            const size_t equals = rest.find(" = ");
            if (equals != std::string::npos) {
                const std::string option = rest.substr(0, equals);
                message = option + " " + rest.substr(equals + 3) + ": not a number " + option + " takes";
            }
        }
        std::fprintf(stderr, "morvik: %s (see morvik --help)\n", message.c_str());
        return kExitUsage;
    }

    // An empty --format is a mistake, not the default.
    for (const CLI::App* command : {pitch, spectrum, notes}) {
        if (*command && command->count("--format") > 0 && out.format.empty()) {
            std::fprintf(stderr, "morvik: --format '': give a format name (see morvik %s --help)\n",
                         command->get_name().c_str());
            return kExitUsage;
        }
    }
    if (*pitch) return RunPitch(files, analysis, out);
    if (*spectrum) return RunSpectrum(files, analysis, out);
    if (*notes) return RunNotes(files, analysis, out);
    if (*tune) {
        if (!tuneRange.empty()) {
            std::string error;
            for (const char* grid : {"--lowest", "--notes", "--fmin", "--fmax"}) {
                if (tune->get_option(grid)->count() > 0) {
                    error = std::string("--range sets the grid: give it or ") + grid + ", not both";
                }
            }
            if (!error.empty() || !ApplyTuneRange(tuneRange, analysis, error)) {
                std::fprintf(stderr, "morvik: %s (see morvik tune --help)\n", error.c_str());
                return kExitUsage;
            }
        }
        return RunTune(tuneFile, analysis, tuneOutput);
    }
    if (*plot) return RunPlot(plotFile, analysis, plotOutput, picture);
    if (*viewCmd) return RunView(viewFile, analysis, viewOptions);
    if (*info) return RunInfo(files, analysis);
    if (*demoCmd) return RunDemo(demoOutput, demo);
    return kExitUsage;
}
