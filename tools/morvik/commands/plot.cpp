// morvik plot: one input analysed into a picture, the pitch line by the
// voicing as morvik pitch has it, the note boxes as morvik notes has them.
#include "commands/plot.h"

#include <memory>

#include "commands/file_job.h"
#include "output/note_list.h"
#include "output/output_plan.h"
#include "run/exit_codes.h"
#include "run/note_names.h"
#include "run/text_escape.h"

namespace morvik_cli {

// Analyses one input into a picture held in memory and writes it as PNG or SVG at the end. RunPlot
// checks the options, opens and plans the file, sizes the plot from the plan, and then feeds it
// chunk by chunk from AnalyseInput. When note boxes are asked for, the same chunks also go to a
// note list, whose finished notes are copied into the plot before it is written. AddPlotCommand
// binds the command line to this run.
int RunPlot(const std::string& file, const AnalysisOptions& analysis, const std::string& output,
            const PlotOptions& picture) {
    GridSettings grid;
    if (!CheckAnalysis(analysis, grid)) return kExitUsage;
    std::string error;
    // The hop is checked just when boxes are drawn, since no notes are tracked without them.
    // Whichever check fails leaves its message in error.
    if (!CheckPlotOptions(picture, error) || (picture.noteBoxes && !CheckNoteHop(grid, error))) {
        Complain(nullptr, error);
        return kExitUsage;
    }
    const std::string ext = Extension(output);
    if (ext != "png" && ext != "svg") {
        Complain(nullptr, "-o " + DisplayName(output) + ": a plot is written as .png or .svg");
        return kExitUsage;
    }
    // Comes before the input is opened, so that a clash between input and output costs no
    // analysis.
    if (!CheckOutputsApart({file}, {output}, output, error)) {
        Complain(nullptr, error);
        return kExitUsage;
    }
    ThreadPool pool(WorkerCount(analysis));
    ProgressBar bar(!analysis.quiet);
    bar.fileCount = 1;
    InputFile input;
    if (!OpenInput(file, analysis, grid, &bar, true, input)) return kExitFileFailed;
    const std::string& name = input.name;
    const FilePlan& plan = input.plan;
    PlotData plot;
    std::string note;
    // Needs the planned frame count, so it follows OpenInput, and it must precede the first
    // AddToPlot. The note it may leave is a remark, not a failure: the run carries on.
    StartPlot(plot, picture, plan.run.frameCount, grid.lowestNote, grid.noteCount, grid.binsPerNote, note);
    if (!note.empty()) Complain(&bar, name + ": " + note);
    plot.refFreq = grid.refFreq;
    plot.firstSeconds = static_cast<double>(plan.firstSample) / plan.base.sampleRate;
    // The cast keeps the fraction: a step of 441 samples at 44100 Hz is 0.01 s, where integer
    // division would give 0.
    plot.hopSeconds = static_cast<double>(plan.run.frameStep) / plan.base.sampleRate;
    plot.title = PictureTitle(file, grid, plot.hopSeconds);
    // The pitch line follows the voicing, as morvik pitch writes it; the
    // notes, when asked for, are those of morvik notes.
    NoteList notes;
    // The tracker has to be started before the first chunk is added to it.
    if (picture.noteBoxes) {
        TrackInfo info = InfoFor(input, grid);
        if (!notes.Start(info, error)) {
            Complain(&bar, name + ": " + error);
            return kExitFileFailed;
        }
    }
    // The two flags ask for voicing and for the ordinary rather than the live rule, so the pitch
    // line agrees with the table of a file.
    bool analysed = AnalyseInput(
        pool, input, grid, Wanted{true, true}, true, false,
        [&](const ChunkResult& chunk, std::string& e) {
            AddToPlot(plot, chunk);
            // Without boxes a chunk is always accepted; with them a tracker failure returns false
            // and its message travels out through e.
            return !picture.noteBoxes || notes.Add(chunk, e);
        },
        bar, error);
    if (analysed && picture.noteBoxes) {
        // Finish comes before the notes are read, and its result replaces analysed, so a failure
        // here also prevents the picture from being written.
        analysed = notes.Finish(error);
        for (const MKT_Note& n : notes.Notes()) {
            plot.notes.push_back({n.onsetSeconds, n.offsetSeconds, n.note, NoteName(n.note)});
        }
    }
    // WritePlot is reached just when the analysis succeeded, so error belongs to the step that
    // failed.
    if (!analysed || !WritePlot(plot, ext == "svg" ? PlotFormat::Svg : PlotFormat::Png, output, error)) {
        Complain(&bar, name + ": " + error);
        return kExitFileFailed;
    }
    ReportNonFinite(&bar, input);
    // A file cut short still gets its picture, but the exit code tells that it was incomplete.
    return ShortfallReported(&bar, name, input.sound);
}

namespace {

// What the parser fills in. The command's closure shares ownership, since these fields are written
// and read after AddPlotCommand has returned.
struct PlotArgs {
    std::string file, output;
    PlotOptions picture;
};

}  // namespace

Command AddPlotCommand(CLI::App& app, AnalysisOptions& analysis) {
    auto args = std::make_shared<PlotArgs>();
    CLI::App* plot = app.add_subcommand(
        "plot", "A picture of the spectrum over time on the semitone grid (note names on the left, Hz on the "
                "right), with the pitch track drawn over it where the frames are voiced (as morvik pitch "
                "decides; fainter where the confidence is lower) and the level as a strip underneath.");
    plot->add_option("FILE", args->file, "Sound file")->required();
    plot->add_option("-o,--output", args->output, "The picture: OUT.png or OUT.svg")->required();
    plot->add_option("--width", args->picture.width,
                     "Picture width in pixels, 400..10000 (default: two pixels per frame, from 900 up to a plot "
                     "area of 4000, where frames start to share columns)");
    plot->add_option("--height", args->picture.height, "Picture height in pixels, 300..4000 (default: from the notes)");
    plot->add_option("--db-range", args->picture.dbRange,
                     "Decibels from the loudest bin to the darkest colour, 10..200")
        ->capture_default_str();
    AddVoicingOption(plot, analysis);
    AddAnalysisOptions(plot, analysis);
    plot->add_flag("--note-boxes", args->picture.noteBoxes,
                   "Draw the notes (those of morvik notes) as boxes over the spectrum, named when wide enough");
    plot->footer(kExitCodesHelp);
    return {plot, [args, &analysis] { return RunPlot(args->file, analysis, args->output, args->picture); }};
}

}  // namespace morvik_cli
