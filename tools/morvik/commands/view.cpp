// morvik view: one input analysed into the page's model beside its sound,
// encoded on a thread of its own.
#include "commands/view.h"

#include <sys/stat.h>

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
    const FileAnalysis& plan = input.plan;
    ViewModel model;
    StartViewModel(model, plan.run.frameCount, grid.lowestNote, grid.noteCount, grid.binsPerNote, grid.refFreq);
    model.file = file;
    model.sampleRate = plan.base.sampleRate;
    model.firstCentre = plan.firstSample;
    model.hopSamples = plan.hopSamples;
    model.voicingThreshold = grid.voicingThreshold;
    model.rangeDb = view.dbRange;
    model.levelWindow = plan.base.levelWindow;
    model.channelMode = plan.base.channelMode;
    model.title = PictureTitle(file, grid, static_cast<double>(plan.hopSamples) / plan.base.sampleRate);

    // The sound is encoded beside the analysis. A stream (standard input, a
    // pipe) was read once, into the copy the analysis reads: the encoder
    // reopens that copy, so that each reader keeps its own position.
    std::string audioPath = file;
    struct stat inputStat;
    if (file == "-" || stat(file.c_str(), &inputStat) != 0 || !S_ISREG(inputStat.st_mode)) {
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
    bool analysed = notes.Start(model, error) && AnalyseInput(
                                                     pool, input, grid, Wanted{true, true}, true, false,
                                                     [&](const ChunkResult& chunk, std::string& why) {
                                                         AddToViewModel(model, chunk);
                                                         return notes.Add(chunk, why);
                                                     },
                                                     bar, error);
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
        model.audioStartSeconds = static_cast<double>(plan.firstSample) / plan.base.sampleRate;
    } else if (!view.noAudio) {
        model.audio.clear();
        Complain(&bar, name + ": the page has no sound: " + audioError);
    }
    if (!WriteViewPage(model, view.output, error)) {
        Complain(&bar, name + ": " + error);
        return kExitFileFailed;
    }
    return ShortfallReported(&bar, name, input.sound);
}

}  // namespace morvik_cli
