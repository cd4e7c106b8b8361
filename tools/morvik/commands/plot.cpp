// morvik plot: one input analysed into a picture, the pitch line by the
// voicing as morvik pitch has it, the note boxes as morvik notes has them.
#include "commands/plot.h"

#include "commands/file_job.h"
#include "output/note_list.h"
#include "output/output_plan.h"
#include "run/exit_codes.h"
#include "run/note_names.h"
#include "run/text_escape.h"

namespace morvik_cli {

int RunPlot(const std::string& file, const AnalysisOptions& analysis, const std::string& output,
            const PlotOptions& picture) {
    GridSettings grid;
    if (!CheckAnalysis(analysis, grid)) return kExitUsage;
    std::string error;
    if (!CheckPlotOptions(picture, error) || (picture.noteBoxes && !CheckNoteHop(grid, error))) {
        Complain(nullptr, error);
        return kExitUsage;
    }
    const std::string ext = Extension(output);
    if (ext != "png" && ext != "svg") {
        Complain(nullptr, "-o " + DisplayName(output) + ": a plot is written as .png or .svg");
        return kExitUsage;
    }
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
    const FileAnalysis& plan = input.plan;
    PlotData plot;
    std::string note;
    StartPlot(plot, picture, plan.run.frameCount, grid.lowestNote, grid.noteCount, grid.binsPerNote, note);
    if (!note.empty()) Complain(&bar, name + ": " + note);
    plot.refFreq = grid.refFreq;
    plot.firstSeconds = static_cast<double>(plan.firstSample) / plan.base.sampleRate;
    plot.hopSeconds = static_cast<double>(plan.hopSamples) / plan.base.sampleRate;
    plot.title = PictureTitle(file, grid, plot.hopSeconds);
    // The pitch line follows the voicing, as morvik pitch writes it; the
    // notes, when asked for, are those of morvik notes.
    NoteList notes;
    if (picture.noteBoxes) {
        TrackInfo info = InfoFor(input, grid);
        if (!notes.Start(info, error)) {
            Complain(&bar, name + ": " + error);
            return kExitFileFailed;
        }
    }
    bool analysed = AnalyseInput(
        pool, input, grid, Wanted{true, true}, true, false,
        [&](const ChunkResult& chunk, std::string& e) {
            AddToPlot(plot, chunk);
            return !picture.noteBoxes || notes.Add(chunk, e);
        },
        bar, error);
    if (analysed && picture.noteBoxes) {
        analysed = notes.Finish(error);
        for (const MKT_Note& n : notes.Notes()) {
            plot.notes.push_back({n.onsetSeconds, n.offsetSeconds, n.note, NoteName(n.note)});
        }
    }
    if (!analysed || !WritePlot(plot, ext == "svg" ? PlotFormat::Svg : PlotFormat::Png, output, error)) {
        Complain(&bar, name + ": " + error);
        return kExitFileFailed;
    }
    ReportNonFinite(&bar, input);
    return ShortfallReported(&bar, name, input.sound);
}

}  // namespace morvik_cli
