// morvik tune: a live WAV on standard input as it arrives, anything else
// read block by block, both drawn by the live display.
#include "commands/tune.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "commands/file_job.h"
#include "commands/tune_ranges.h"
#include "input/input_stream.h"
#include "input/live_input.h"
#include "run/exit_codes.h"

namespace morvik_cli {

// Puts tune on the command line and picks which of two paths draws the input. Parsing fills the
// shared arguments and the analysis options; the command's run then lets RunTuneCommand turn an
// instrument range into a grid, and RunTune checks the settings before a byte is read. Standard
// input that is a pipe, socket or character device goes to RunLive if its WAV header parses;
// everything else goes to RunTuneFile.
int RunTune(const std::string& file, const AnalysisOptions& analysis, const std::string& output) {
    GridSettings grid;
    if (!CheckAnalysis(analysis, grid)) return kExitUsage;
    if (file == "-" && StandardInputIsLive()) {
        LiveWav wav;
        std::vector<char> consumed;
        if (ReadLiveWavHeader(STDIN_FILENO, wav, consumed)) {
            return RunLive(LiveKind::Tune, wav, analysis, grid, output, "", "keep");
        }
        // A pipe cannot be rewound, so the bytes taken for the header go back before RunTuneFile
        // opens standard input; without them the stream's copy would lack its beginning.
        ReturnToStandardInput(std::move(consumed));
    }
    return RunTuneFile(file, analysis, grid, output);
}

namespace {

struct TuneArgs {
    std::string file, output, range;
};

// --range sets the grid unless the grid is given as well.
int RunTuneCommand(const CLI::App& tune, const TuneArgs& args, AnalysisOptions& analysis) {
    if (!args.range.empty()) {
        std::string error;
        for (const char* grid : {"--lowest", "--notes", "--fmin", "--fmax"}) {
            if (tune.get_option(grid)->count() > 0) {
                error = std::string("--range sets the grid: give it or ") + grid + ", not both";
            }
        }
        // The first test short-circuits, so a conflict leaves analysis untouched. Otherwise cello,
        // say, sets lowest to A#1 and notes to 48, and an unknown name fills error.
        if (!error.empty() || !ApplyTuneRange(args.range, analysis, error)) {
            std::fprintf(stderr, "morvik: %s (see morvik tune --help)\n", error.c_str());
            return kExitUsage;
        }
    }
    return RunTune(args.file, analysis, args.output);
}

}  // namespace

Command AddTuneCommand(CLI::App& app, AnalysisOptions& analysis) {
    // The options write into these fields during parsing, after this function has returned; the
    // returned closure shares ownership and keeps them alive.
    auto args = std::make_shared<TuneArgs>();
    CLI::App* tune = app.add_subcommand(
        "tune", "A tuner: the current note, its deviation in cents as a bar and the level, redrawn in place on a "
                "terminal, or a line per frame (time, note, cents, level in dB) otherwise. FILE - reads a live WAV "
                "stream (arecord -f S16_LE -r 44100 -c 1 -t wav - | morvik tune -) as it arrives.");
    tune->add_option("FILE", args->file, "Sound file, or - for standard input")->required();
    tune->add_option("-o,--output", args->output, "Output file, - for standard output (the default)");
    tune->add_option("--range", args->range,
                     "The grid for an instrument: " + TuneRangeNames() +
                         " (the lowest note sets the delay: 0.47 s at C2, 0.27 s at C3; docs/cli.md); "
                         "--lowest and --notes (or --fmin and --fmax) choose it instead");
    AddVoicingOption(tune, analysis);
    tune->add_flag("--live", analysis.live, "The live rule's voicing: always on for tune (accepted for symmetry)");
    AddAnalysisOptions(tune, analysis);
    tune->footer(kExitCodesHelp);
    return {tune, [args, tune, &analysis] { return RunTuneCommand(*tune, *args, analysis); }};
}

}  // namespace morvik_cli
