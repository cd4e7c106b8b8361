// The per-file job every command over sound files shares.
#include "commands/file_job.h"

#include <algorithm>
#include <cstdio>

#include "output/output_target.h"
#include "run/exit_codes.h"
#include "run/note_names.h"
#include "run/text_escape.h"
#include "run/voicing_stream.h"

namespace morvik_cli {

// Carries one sound file from checked options to analysed chunks, with the messages and labels
// that go with it. CheckAnalysis fills the grid that OpenInput uses to open and plan the file, and
// AnalyseInput then runs that plan, straight to the consumer or through a VoicingStream. The
// progress bar is shared along the way: OpenInput adds the planned frames to its total and
// AnalyseInput adds any extra ones. Messages pass through the bar when there is one and go to
// standard error otherwise.
void Complain(ProgressBar* bar, const std::string& line) {
    const std::string text = "morvik: " + line;
    if (bar) {
        bar->Print(text);
    } else {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
}

bool CheckAnalysis(const AnalysisOptions& options, GridSettings& grid) {
    std::string error;
    if (CheckOptions(options, grid, error)) return true;
    Complain(nullptr, error);
    return false;
}

// Zero or a negative number means all cores.
unsigned ThreadCount(const AnalysisOptions& options) {
    return options.threads > 0 ? static_cast<unsigned>(options.threads) : AllCores();
}

// On 8 cores, a request for 32 threads gives a ThreadCount of 32 but a WorkerCount of 8.
unsigned WorkerCount(const AnalysisOptions& options) { return std::min(ThreadCount(options), AllCores()); }

// Takes a null bar, which skips the frame count. On failure the reason has already been reported
// and input may be partly filled, so callers should use it only after true.
bool OpenInput(const std::string& file, const AnalysisOptions& options, const GridSettings& grid, ProgressBar* bar,
               bool reportNotes, InputFile& input) {
    input.file = file;
    input.name = DisplayName(file);
    std::string error;
    if (!OpenSound(file, grid.channel, options.channelGiven, input.sound, error)) {
        Complain(bar, input.name + ": " + error);
        return false;
    }
    if (reportNotes) {
        for (const std::string& note : input.sound.notes) Complain(bar, input.name + ": " + note);
    }
    if (!PlanFile(options, grid, input.sound, input.plan, error)) {
        Complain(bar, input.name + ": " + error);
        return false;
    }
    // Added last, so a file that fails to open or plan does not inflate the total; several files
    // add up.
    if (bar) bar->framesTotal += input.plan.run.frameCount;
    return true;
}

// Without voicing, chunks go from the analysis directly to consume. With it, they go to
// voicing.Add, and consume is handed to the stream at Start.
bool AnalyseInput(ThreadPool& pool, InputFile& input, const GridSettings& grid, Wanted wanted, bool voiced,
                  bool live, const ChunkConsumer& consume, ProgressBar& bar, std::string& error) {
    const FilePlan& plan = input.plan;
    if (!voiced) {
        return AnalyseFile(pool, input.sound, plan, grid.refFreq, wanted, consume, &bar.framesDone, error);
    }
    VoicingStream voicing;
    // On one worker the decisions stay on this thread, which is otherwise
    // idle; on more they join the workers' urgent tasks.
    ThreadPool* deciders = pool.Size() > 1 ? &pool : nullptr;
    // The melody's pitch reads the spectrum rows, which the analysis then
    // hands on only where they were wanted.
    const MKT_NoteParam melody{plan.base.sampleRate, static_cast<int32_t>(std::min<int64_t>(plan.run.frameStep, INT32_MAX)),
                               grid.lowestNote, grid.noteCount, grid.binsPerNote, 0, 0.0};
    if (!voicing.Start(plan.base.sampleRate, plan.run.frameStep, grid.voicingThreshold, consume, error, live,
                       deciders, wanted.corePitch ? nullptr : &melody, wanted.spectrum)) {
        return false;
    }
    // Must follow Start, which needs the caller's own choice of spectrum to know whether to hand
    // the rows on.
    if (!wanted.corePitch) wanted.spectrum = true;
    // The voicing of an excerpt reads the frames around it.
    const FilePlan read = voicing.WithContext(plan);
    // OpenInput counted only the excerpt: with 100 planned frames and 120 read, the 20 added here
    // let the bar end at its total.
    bar.framesTotal += read.run.frameCount - plan.run.frameCount;
    // Finish runs only if the analysis succeeded, so an earlier error message is not overwritten.
    return AnalyseFile(
               pool, input.sound, read, grid.refFreq, wanted,
               [&](ChunkResult& chunk, std::string& e) { return voicing.Add(chunk, e); }, &bar.framesDone,
               error) &&
           voicing.Finish(error);
}

// Only a message: unlike ShortfallReported, it has no effect on the exit code.
void ReportNonFinite(ProgressBar* bar, const InputFile& input) {
    const std::string note = NonFiniteNote(input.sound);
    if (!note.empty()) Complain(bar, input.name + ": " + note);
}

int ShortfallReported(ProgressBar* bar, const std::string& name, const SoundFile& sound) {
    const std::string shortfall = ShortfallWarning(sound);
    if (shortfall.empty()) return kExitOk;
    Complain(bar, name + ": " + shortfall);
    return kExitFileFailed;
}

std::string PictureTitle(const std::string& file, const GridSettings& grid, double hopSeconds) {
    char settings[160];
    // The last note is inclusive: lowest note 60 with 12 notes reads "C4 to B4". The file name is
    // joined outside the fixed buffer, so its length cannot cut the settings short.
    std::snprintf(settings, sizeof settings, "  (%s to %s, %d bin%s per note, hop %.1f ms, A4 = %g Hz)",
                  NoteName(grid.lowestNote).c_str(), NoteName(grid.lowestNote + grid.noteCount - 1).c_str(),
                  grid.binsPerNote, grid.binsPerNote == 1 ? "" : "s", hopSeconds * 1000.0, grid.refFreq);
    return BaseName(file) + settings;
}

TrackInfo InfoFor(const InputFile& input, const GridSettings& grid) {
    const SoundFile& sound = input.sound;
    const FilePlan& plan = input.plan;
    const std::string channel = sound.info.channels == 1 ? "mono" : ChannelWord(grid.channel);
    // The values are matched to TrackInfo's fields by position, so both must change together.
    // Frame count and sample range come from the file's own plan, without the context frames read
    // for voicing.
    return TrackInfo{input.file,      plan.base.sampleRate, plan.run.frameStep,      grid.refFreq,
                     grid.lowestNote, grid.noteCount,      grid.binsPerNote,     plan.run.frameCount,
                     plan.firstSample, plan.endSample,     sound.info.channels,  channel,
                     plan.base.levelWindow};
}

}  // namespace morvik_cli
