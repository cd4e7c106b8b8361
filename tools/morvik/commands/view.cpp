// morvik view: one input analysed into the page's model beside its sound,
// encoded on a thread of its own.
#include "commands/view.h"

#include <sys/stat.h>

#include <memory>
#include <thread>

#include "commands/file_job.h"
#include "output/output_plan.h"
#include "pictures/page_audio.h"
#include "pictures/spectrum_plot.h"
#include "pictures/view_model.h"
#include "pictures/view_page.h"
#include "pictures/view_track.h"
#include "run/exit_codes.h"
#include "run/text_escape.h"

namespace morvik_cli {

// Turns one sound into one HTML page. The checks of settings, extension and paths come first, so a
// refused command does not start the analysis. Then two readers work side by side: AnalyseInput
// hands its chunks to the view model and the notes, while a second thread encodes the sound into
// model.audio. They share the model without a lock, so the sound is left alone until the join.
// After it the notes are finished, the model built and the page written; a failed encoding costs
// only the sound, a failed analysis the page.
int RunView(const std::string& file, const AnalysisOptions& analysis, const ViewOptions& view) {
    GridSettings grid;
    if (!CheckAnalysis(analysis, grid)) return kExitUsage;
    std::string error;
    if (!CheckNoteHop(grid, error)) {
        Complain(nullptr, error);
        return kExitUsage;
    }
    const std::string ext = Extension(view.output);
    if (ext != "html" && ext != "htm") {
        Complain(nullptr, "-o " + DisplayName(view.output) + ": a view is written as .html");
        return kExitUsage;
    }
    PlotOptions scale;
    scale.dbRange = view.dbRange;
    if (!CheckPlotOptions(scale, error)) {
        Complain(nullptr, error);
        return kExitUsage;
    }
    if (!CheckOutputsApart({file}, {view.output}, view.output, error)) {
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
    ViewModel model;
    StartViewModel(model, plan.run.frameCount, grid.lowestNote, grid.noteCount, grid.binsPerNote, grid.refFreq);
    model.file = file;
    model.sampleRate = plan.base.sampleRate;
    model.firstCentre = plan.firstSample;
    model.frameStep = plan.run.frameStep;
    model.voicingThreshold = grid.voicingThreshold;
    model.rangeDb = view.dbRange;
    model.levelWindow = plan.base.levelWindow;
    model.channelMode = plan.base.channelMode;
    // The cast keeps the hop fractional: 441 samples at 44100 Hz give 0.01 s, where integer
    // division would give 0.
    model.title = PictureTitle(file, grid, static_cast<double>(plan.run.frameStep) / plan.base.sampleRate);

    // The sound is encoded beside the analysis. A stream (standard input, a
    // pipe) was read once, into the copy the analysis reads: the encoder
    // reopens that copy, so that each reader keeps its own position.
    std::string audioPath = file;
    struct stat inputStat;
    if (file == "-" || stat(file.c_str(), &inputStat) != 0 || !S_ISREG(inputStat.st_mode)) {
        // Opening this /proc path gives a fresh file position even though the temporary file has
        // no name any more; a dup would share the analysis's position. The descriptor must stay
        // open until the encoder has opened it.
        audioPath = "/proc/self/fd/" + std::to_string(input.sound.descriptor);
    }
    std::string audioError;
    bool audioOk = false;
    std::thread encoder;
    if (!view.noAudio) {
        encoder = std::thread([&] {
            audioOk = EncodePageAudio(audioPath, plan.firstSample, plan.endSample, model.audio, audioError);
        });
    }
    // The voicing as morvik pitch and plot have it, then the notes from it.
    ViewNotes notes;
    // A failed Start skips the analysis but still falls through to the join below. In the
    // callback, a false from notes.Add passes its reason on through why.
    bool analysed = notes.Start(model, error) && AnalyseInput(
                                                     pool, input, grid, Wanted{true, true}, true, false,
                                                     [&](const ChunkResult& chunk, std::string& why) {
                                                         AddToViewModel(model, chunk);
                                                         return notes.Add(chunk, why);
                                                     },
                                                     bar, error);
    // Needed before any return from here on: destroying a thread that is still joinable ends the
    // process, and the lambda refers to locals of this function. The join also makes audioOk,
    // audioError and model.audio readable here. With --no-audio no thread was started and joinable
    // is false.
    if (encoder.joinable()) encoder.join();
    if (analysed) analysed = notes.Finish(model, error);
    if (!analysed) {
        Complain(&bar, name + ": " + error);
        return kExitFileFailed;
    }
    ReportNonFinite(&bar, input);
    BuildViewModel(model);
    if (audioOk) {
        model.audioMime = "audio/ogg";
        // Where the embedded sound starts in the input: a firstSample of 88200 at 44100 Hz gives
        // 2.0 s.
        model.audioStartSeconds = static_cast<double>(plan.firstSample) / plan.base.sampleRate;
    } else if (!view.noAudio) {
        // Drops whatever a failed encoding left behind, so that no partial sound reaches the page.
        model.audio.clear();
        Complain(&bar, name + ": the page has no sound: " + audioError);
    }
    if (!WriteViewPage(model, view.output, error)) {
        Complain(&bar, name + ": " + error);
        return kExitFileFailed;
    }
    return ShortfallReported(&bar, name, input.sound);
}

namespace {

struct ViewArgs {
    std::string file;
    ViewOptions view;
};

}  // namespace

Command AddViewCommand(CLI::App& app, AnalysisOptions& analysis) {
    auto args = std::make_shared<ViewArgs>();
    CLI::App* viewCmd = app.add_subcommand(
        "view", "One self-contained HTML page to look and listen: the spectrum, the pitch line and the notes, "
                "zoomed and panned with wheel, drag and keys, with the sound embedded (Ogg Vorbis) and a cursor "
                "following playback. Opens in any current browser without a network or a server.");
    viewCmd->add_option("FILE", args->file, "Sound file")->required();
    viewCmd->add_option("-o,--output", args->view.output, "The page: NAME.html")->required();
    viewCmd->add_flag("--no-audio", args->view.noAudio, "Leave the sound out of the page (smaller, no playback)");
    viewCmd->add_option("--db-range", args->view.dbRange,
                        "Decibels from the loudest bin to the darkest colour at first, 10..200 (the page's [ and ] "
                        "change it)")
        ->capture_default_str();
    AddAnalysisOptions(viewCmd, analysis);
    AddVoicingOption(viewCmd, analysis);
    viewCmd->footer(kExitCodesHelp);
    // args is copied to keep the parsed fields alive; analysis is held by reference, so the
    // caller's object must outlive the command.
    return {viewCmd, [args, &analysis] { return RunView(args->file, analysis, args->view); }};
}

}  // namespace morvik_cli
