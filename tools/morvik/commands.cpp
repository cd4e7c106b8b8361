// Command drivers: open each file, plan it, analyse it chunk by chunk on
// the shared pool and write its output; several files run side by side, and
// one failing file does not stop the others.
#include "commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <thread>

#include "chunked_analysis.h"
#include "note_list.h"
#include "note_names.h"
#include "output_target.h"
#include "page_audio.h"
#include "progress_bar.h"
#include "spectrum_plot.h"
#include "table_writers.h"
#include "thread_pool.h"
#include "view_model.h"
#include "view_page.h"
#include "view_track.h"
#include "voicing_stream.h"

namespace morvik_cli {

namespace {

// The bar is null before one exists and in commands that draw none; the line then goes straight to
// stderr. Once there is a bar, messages go through it, also from the threads of files running side
// by side.
void Complain(ProgressBar* bar, const std::string& line) {
    const std::string text = "morvik: " + line;
    if (bar) {
        bar->Print(text);
    } else {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
}

// Zero or a negative number of threads means all cores.
unsigned ThreadCount(const AnalysisOptions& options) {
    return options.threads > 0 ? static_cast<unsigned>(options.threads) : AllCores();
}

// Opens and plans one input; on failure the message names the file.
bool Prepare(const std::string& file, const AnalysisOptions& options, const GridSettings& grid, SoundFile& sound,
             FileAnalysis& plan, ProgressBar* bar, bool reportNotes, std::string& error) {
    // Notes on the sound are reported between opening and planning, so they appear even when the
    // plan fails. RunInfo passes reportNotes as false because it prints them within its own
    // report.
    if (!OpenSound(file, grid.channel, options.channelGiven, sound, error)) return false;
    if (reportNotes) {
        for (const std::string& note : sound.notes) Complain(bar, file + ": " + note);
    }
    return PlanFile(options, grid, sound, plan, error);
}

// The file's name and the grid, as a plot or a page is titled.
std::string PictureTitle(const std::string& file, const GridSettings& grid, double hopSeconds) {
    // Only the part after the last slash goes into the title; a name without a slash is used
    // whole.
    const size_t slash = file.find_last_of('/');
    char settings[160];
    // The last note is lowestNote + noteCount - 1, as the count includes the lowest: 24 notes from
    // 57 end at 80.
    std::snprintf(settings, sizeof settings, "  (%s to %s, %d bin%s per note, hop %.1f ms, A4 = %g Hz)",
                  NoteName(grid.lowestNote).c_str(), NoteName(grid.lowestNote + grid.noteCount - 1).c_str(),
                  grid.binsPerNote, grid.binsPerNote == 1 ? "" : "s", hopSeconds * 1000.0, grid.refFreq);
    return (slash == std::string::npos ? file : file.substr(slash + 1)) + settings;
}

// The values are matched to TrackInfo by position, so a change in the order of its fields must be
// followed here. RunTables sets the input index, the voicing threshold and the treatment of
// unvoiced frames afterwards.
TrackInfo InfoFor(const std::string& file, const FileAnalysis& plan, const GridSettings& grid) {
    return TrackInfo{file, plan.base.sampleRate, plan.hopSamples, grid.refFreq, grid.lowestNote,
                     grid.noteCount, grid.binsPerNote, plan.run.frameCount, plan.firstSample};
}

// Runs job(i) for every input on up to `parallel` threads; each job reports
// its own failures. Returns the exit code.
int ForEachFile(size_t count, unsigned parallel, const std::function<bool(size_t)>& job) {
    // The atomic counter hands each index to exactly one thread, so files need no fixed share per
    // thread and a long one does not hold up the rest. A failed job sets the flag and the loop
    // goes on with the next file.
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    auto drive = [&] {
        for (size_t i = next++; i < count; i = next++) {
            if (!job(i)) failed = true;
        }
    };
    // The calling thread is one of the drivers, so one thread fewer is started: 3 files with 8
    // allowed make 3 drivers and 2 new threads. With no files the direct call to drive finds
    // nothing to do.
    const unsigned drivers = static_cast<unsigned>(std::min<size_t>(count, parallel));
    std::vector<std::thread> threads;
    for (unsigned d = 1; d < drivers; ++d) threads.emplace_back(drive);
    drive();
    // The threads use next, failed and job by reference, so all must have ended before the flag is
    // read and this function returns.
    for (std::thread& t : threads) t.join();
    return failed ? kExitFileFailed : kExitOk;
}

// Output names for a command that writes one output per input. False (a
// usage error, reported) when -o does not fit the inputs.
bool OutputPaths(const std::vector<std::string>& files, const std::string& output, const std::string& suffix,
                 const std::string& ext, std::vector<std::string>& paths) {
    paths.clear();
    if (files.size() == 1) {
        // A single input keeps -o as it was given, and an empty name stays empty, which the
        // callers treat as standard output. Only an existing directory has a file name made up
        // inside it.
        paths.push_back(output.empty() || !IsDirectory(output) ? output : OutputPathFor(files[0], output, suffix, ext));
        return true;
    }
    if (!output.empty()) {
        struct stat st;
        // Something that exists and is not a directory is refused here. When stat fails, the name
        // is taken as a directory still to be created.
        if (stat(output.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
            Complain(nullptr, "-o " + output + ": with several inputs -o must name a directory");
            return false;
        }
        // mkdir creates one level only, so a missing parent directory ends up in the message
        // below.
        if (!IsDirectory(output) && mkdir(output.c_str(), 0777) != 0) {
            Complain(nullptr, "cannot create directory " + output + ": " + std::strerror(errno));
            return false;
        }
    }
    // Two inputs can come out with the same path here; RunTables sorts that out before any work
    // starts.
    for (const std::string& file : files) paths.push_back(OutputPathFor(file, output, suffix, ext));
    return true;
}

// Shared frame of pitch and spectrum: per input, open, plan, write a header,
// stream rows, finish, commit.
struct TableJob {
    // For one file the order is header, rows for each chunk, then footer and finish where they are
    // set. Different files run at the same time on different threads, so a callback may share only
    // data that does not change, or must keep its state apart by TrackInfo's inputIndex.
    std::function<void(FILE*, const TrackInfo&)> header;
    std::function<void(FILE*, const TrackInfo&, const ChunkResult&)> rows;
    std::function<void(FILE*)> footer;
    // In place of the footer: called once the last chunk is in; false (with
    // a message) abandons the output.
    std::function<bool(FILE*, const TrackInfo&, std::string&)> finish;
    Wanted wanted;
    bool voicing = false;  // rows carry the voicing: chunks pass through a VoicingStream
    UnvoicedFreq unvoicedFreq = UnvoicedFreq::Keep;
};

// paths[i] is the output of files[i], so both lists must have the same length. Options are checked
// before any file is opened, so a usage error leaves no output behind.
int RunTables(const std::vector<std::string>& files, const AnalysisOptions& options,
              const std::vector<std::string>& paths, const TableJob& job) {
    GridSettings grid;
    std::string error;
    if (!CheckOptions(options, grid, error)) {
        Complain(nullptr, error);
        return kExitUsage;
    }
    RemoveTemporariesOnSignals();
    // One pool serves all files. The threads of ForEachFile are separate from it: each drives one
    // file at a time and passes the pool to AnalyseFile.
    ThreadPool pool(ThreadCount(options));
    // Rows going to the same terminal would be cut by the bar.
    const bool rowsOnTerminal = paths.size() == 1 && paths[0].empty() && isatty(STDOUT_FILENO);
    ProgressBar bar(!options.quiet && !rowsOnTerminal);
    bar.fileCount = static_cast<int32_t>(files.size());
    std::set<std::string> seen;
    std::vector<bool> duplicate(files.size(), false);
    for (size_t i = 0; i < files.size(); ++i) {
        // Settled before the threads start, so the first input in the order given keeps the path,
        // whichever thread would have been faster, and the jobs only read the result. An empty
        // path is never counted as a duplicate.
        if (!paths[i].empty() && !seen.insert(paths[i]).second) duplicate[i] = true;
    }

    return ForEachFile(files.size(), pool.Size(), [&](size_t i) {
        const std::string& file = files[i];
        std::string why;
        if (duplicate[i]) {
            Complain(&bar, file + ": skipped: its output " + paths[i] + " is also another input's");
            return false;
        }
        SoundFile sound;
        FileAnalysis plan;
        if (!Prepare(file, options, grid, sound, plan, &bar, true, why)) {
            Complain(&bar, file + ": " + why);
            return false;
        }
        // The total grows as files are planned, so while later files still wait it covers only
        // those begun so far.
        bar.framesTotal += plan.run.frameCount;
        OutputTarget target;
        // The target is opened after the plan has succeeded, so an unreadable sound or a bad range
        // does not touch the output. From here on, each failure before Commit must abandon the
        // target.
        if (!target.Open(paths[i], why)) {
            Complain(&bar, file + ": " + why);
            return false;
        }
        TrackInfo info = InfoFor(file, plan, grid);
        info.inputIndex = i;
        info.voicingThreshold = options.voicingThreshold;
        info.unvoicedFreq = job.unvoicedFreq;
        job.header(target.Stream(), info);
        // This consumer writes rows directly. With voicing it becomes the far end of the stream:
        // it is handed to Start first, and only then is consume replaced by the feed into the
        // stream. A chunk then goes from AnalyseFile through voicing.Add to the rows; the other
        // order would feed the stream its own output.
        ChunkConsumer consume = [&](const ChunkResult& chunk, std::string&) {
            job.rows(target.Stream(), info, chunk);
            return true;
        };
        VoicingStream voicing;
        if (job.voicing) {
            if (!voicing.Start(plan.base.sampleRate, plan.hopSamples, options.voicingThreshold, consume, why)) {
                target.Abandon();
                Complain(&bar, file + ": " + why);
                return false;
            }
            consume = [&](const ChunkResult& chunk, std::string& e) { return voicing.Add(chunk, e); };
        }
        bool analysed = AnalyseFile(pool, sound, plan, grid.refFreq, job.wanted, consume, &bar.framesDone, why);
        // The stream must be finished before the footer or the finish callback runs, since both
        // count on the last rows being through. After a failed analysis it is not finished, and
        // the first message is kept.
        if (analysed && job.voicing) analysed = voicing.Finish(why);
        if (!analysed) {
            target.Abandon();
            Complain(&bar, file + ": " + why);
            return false;
        }
        if (job.footer) job.footer(target.Stream());
        // The finish callback can still reject the file after all chunks are in, which is how
        // RunNotes reports errors that its header and rows callbacks have no way to return.
        if (job.finish && !job.finish(target.Stream(), info, why)) {
            target.Abandon();
            Complain(&bar, file + ": " + why);
            return false;
        }
        // Committing comes last, after the footer, so that a file which failed on the way is not
        // put in place as a complete one.
        if (!target.Commit(why)) {
            Complain(&bar, file + ": " + why);
            return false;
        }
        ++bar.filesDone;
        return true;
    });
}

}  // namespace

int RunPitch(const std::vector<std::string>& files, const AnalysisOptions& analysis, const OutputOptions& out) {
    std::string format = out.format;
    // An explicit format wins over the extension of -o, and csv is the fallback: "-o take.json"
    // alone writes json, while a directory or an unknown extension gives csv.
    if (format.empty()) {
        const std::string ext = Extension(out.output);
        format = (ext == "tsv" || ext == "json") ? ext : "csv";
    }
    UnvoicedFreq unvoiced;
    // Settled before any path is made, because OutputPaths may create a directory and a usage
    // error should not leave one behind.
    if (out.unvoiced == "keep") unvoiced = UnvoicedFreq::Keep;
    else if (out.unvoiced == "zero") unvoiced = UnvoicedFreq::Zero;
    else if (out.unvoiced == "empty") unvoiced = UnvoicedFreq::Empty;
    else {
        Complain(nullptr, "--unvoiced " + out.unvoiced + ": must be keep, zero or empty");
        return kExitUsage;
    }
    PitchFormat pitchFormat;
    if (format == "csv") pitchFormat = PitchFormat::Csv;
    else if (format == "tsv") pitchFormat = PitchFormat::Tsv;
    else if (format == "json") pitchFormat = PitchFormat::Json;
    else {
        Complain(nullptr, "--format " + format + ": pitch tracks are written as csv, tsv or json");
        return kExitUsage;
    }
    std::vector<std::string> paths;
    if (!OutputPaths(files, out.output, "pitch", format, paths)) return kExitUsage;
    TableJob job;
    job.header = [pitchFormat](FILE* f, const TrackInfo& info) { WritePitchHeader(f, pitchFormat, info); };
    job.rows = [pitchFormat](FILE* f, const TrackInfo& info, const ChunkResult& c) {
        WritePitchRows(f, pitchFormat, info, c);
    };
    job.footer = [pitchFormat](FILE* f) { WritePitchFooter(f, pitchFormat); };
    // The reverse of RunSpectrum's choice: pitch rows need no spectrum, so none is asked for.
    job.wanted = Wanted{false, true};
    job.voicing = true;
    job.unvoicedFreq = unvoiced;
    return RunTables(files, analysis, paths, job);
}

int RunSpectrum(const std::vector<std::string>& files, const AnalysisOptions& analysis, const OutputOptions& out) {
    std::string format = out.format;
    if (format.empty()) format = Extension(out.output) == "npy" ? "npy" : "csv";
    SpectrumFormat spectrumFormat;
    if (format == "csv") spectrumFormat = SpectrumFormat::Csv;
    else if (format == "npy") spectrumFormat = SpectrumFormat::Npy;
    else {
        Complain(nullptr, "--format " + format + ": spectra are written as csv or npy");
        return kExitUsage;
    }
    std::vector<std::string> paths;
    if (!OutputPaths(files, out.output, "spectrum", format, paths)) return kExitUsage;
    // Checked before the analysis, so the user does not wait for a result that cannot be shown.
    // Only a terminal is refused; a pipe or a redirected standard output passes.
    if (spectrumFormat == SpectrumFormat::Npy && paths.size() == 1 && paths[0].empty() && isatty(STDOUT_FILENO)) {
        Complain(nullptr, "an .npy array is binary: give -o FILE.npy or redirect the output");
        return kExitUsage;
    }
    TableJob job;
    job.header = [spectrumFormat](FILE* f, const TrackInfo& info) { WriteSpectrumHeader(f, spectrumFormat, info); };
    job.rows = [spectrumFormat](FILE* f, const TrackInfo& info, const ChunkResult& c) {
        WriteSpectrumRows(f, spectrumFormat, info, c);
    };
    // Without voicing the chunks go from the analysis straight to the rows, and no footer is set.
    job.wanted = Wanted{true, false};
    return RunTables(files, analysis, paths, job);
}

int RunNotes(const std::vector<std::string>& files, const AnalysisOptions& analysis, const OutputOptions& out) {
    std::string format = out.format;
    const std::string ext = Extension(out.output);
    if (format.empty()) format = (ext == "tsv" || ext == "json") ? ext : (ext == "mid" || ext == "midi") ? "mid" : "csv";
    NoteFormat noteFormat;
    // The extension is kept apart from the format because two names differ from it: labels are
    // written to .txt, and midi is shortened to .mid.
    std::string fileExt = format;
    if (format == "csv") noteFormat = NoteFormat::Csv;
    else if (format == "tsv") noteFormat = NoteFormat::Tsv;
    else if (format == "json") noteFormat = NoteFormat::Json;
    else if (format == "labels") noteFormat = NoteFormat::Labels, fileExt = "txt";
    else if (format == "mid" || format == "midi") noteFormat = NoteFormat::Midi, fileExt = "mid";
    else {
        Complain(nullptr, "--format " + format + ": notes are written as csv, tsv, json, labels or mid");
        return kExitUsage;
    }
    std::vector<std::string> paths;
    if (!OutputPaths(files, out.output, "notes", fileExt, paths)) return kExitUsage;
    if (noteFormat == NoteFormat::Midi && paths.size() == 1 && paths[0].empty() && isatty(STDOUT_FILENO)) {
        Complain(nullptr, "a MIDI file is binary: give -o FILE.mid or redirect the output");
        return kExitUsage;
    }
    // The notes are written when the file is done: the list is short, and
    // a MIDI track needs its length first.
    struct PerFile {
        NoteList list;
        std::string error;
    };
    // One slot per input, all allocated before the threads start, and the vector does not change
    // size afterwards. Each job touches only the slot of its own inputIndex, so no lock is needed.
    // RunTables returns after its threads have been joined, so the references held by the
    // callbacks stay valid.
    std::vector<std::unique_ptr<PerFile>> lists(files.size());
    for (auto& l : lists) l.reset(new PerFile);
    TableJob job;
    job.header = [&](FILE*, const TrackInfo& info) {
        PerFile& p = *lists[info.inputIndex];
        // The header callback cannot report failure, so the message waits in the slot until
        // finish. An empty message means no error, hence the stand-by text when Start fails
        // without giving one.
        if (!p.list.Start(info, p.error)) p.error = p.error.empty() ? "note tracker" : p.error;
    };
    job.rows = [&](FILE*, const TrackInfo& info, const ChunkResult& c) {
        PerFile& p = *lists[info.inputIndex];
        // After the first error the remaining chunks are ignored, so its message is the one
        // reported. The analysis itself runs on to the end.
        if (p.error.empty()) p.list.Add(c, p.error);
    };
    job.finish = [&, noteFormat](FILE* f, const TrackInfo& info, std::string& error) {
        PerFile& p = *lists[info.inputIndex];
        // Finishing the list can fail too, so the error is tested again after it. Returning false
        // makes RunTables abandon the output, and nothing has been written to it by then.
        if (p.error.empty()) p.list.Finish(p.error);
        if (!p.error.empty()) {
            error = p.error;
            return false;
        }
        WriteNotes(f, noteFormat, info, p.list.Notes());
        return true;
    };
    // The notes are found from both the spectrum and the pitch, so both are asked for.
    job.wanted = Wanted{true, true};
    job.voicing = true;
    return RunTables(files, analysis, paths, job);
}

int RunPlot(const std::string& file, const AnalysisOptions& analysis, const std::string& output) {
    // The extension alone picks the picture format, and it is checked before any analysis because
    // the file is written only at the very end.
    const std::string ext = Extension(output);
    if (ext != "png" && ext != "svg") {
        Complain(nullptr, "-o " + output + ": a plot is written as .png or .svg");
        return kExitUsage;
    }
    GridSettings grid;
    std::string error;
    if (!CheckOptions(analysis, grid, error)) {
        Complain(nullptr, error);
        return kExitUsage;
    }
    RemoveTemporariesOnSignals();
    ThreadPool pool(ThreadCount(analysis));
    ProgressBar bar(!analysis.quiet);
    bar.fileCount = 1;
    SoundFile sound;
    FileAnalysis plan;
    if (!Prepare(file, analysis, grid, sound, plan, &bar, true, error)) {
        Complain(&bar, file + ": " + error);
        return kExitFileFailed;
    }
    bar.framesTotal += plan.run.frameCount;
    PlotData plot;
    // The plot is set up for the whole planned run before the first chunk is added to it.
    StartPlot(plot, plan.run.frameCount, grid.lowestNote, grid.noteCount, grid.binsPerNote);
    // The casts make these real divisions: a hop of 441 samples at 44100 Hz is 0.01 s, where
    // integers would give 0. The title below reads hopSeconds, so it must be built after this.
    plot.firstSeconds = static_cast<double>(plan.firstSample) / plan.base.sampleRate;
    plot.hopSeconds = static_cast<double>(plan.hopSamples) / plan.base.sampleRate;
    plot.title = PictureTitle(file, grid, plot.hopSeconds);
    // The pitch line follows the voicing, as morvik pitch writes it.
    VoicingStream voicing;
    if (!voicing.Start(plan.base.sampleRate, plan.hopSamples, analysis.voicingThreshold,
                       [&](const ChunkResult& chunk, std::string&) {
                           AddToPlot(plot, chunk);
                           return true;
                       },
                       error)) {
        Complain(&bar, file + ": " + error);
        return kExitFileFailed;
    }
    bool analysed = AnalyseFile(
        pool, sound, plan, grid.refFreq, Wanted{true, true},
        [&](const ChunkResult& chunk, std::string& e) { return voicing.Add(chunk, e); }, &bar.framesDone, error);
    if (analysed) analysed = voicing.Finish(error);
    // The plot is written only when the analysis and the voicing both succeeded. Each step leaves
    // its reason in the same string, so one message serves whichever failed.
    if (!analysed || !WritePlot(plot, ext == "svg" ? PlotFormat::Svg : PlotFormat::Png, output, error)) {
        Complain(&bar, file + ": " + error);
        return kExitFileFailed;
    }
    return kExitOk;
}

int RunView(const std::string& file, const AnalysisOptions& analysis, const ViewOptions& view) {
    const std::string ext = Extension(view.output);
    if (ext != "html" && ext != "htm") {
        Complain(nullptr, "-o " + view.output + ": a view is written as .html");
        return kExitUsage;
    }
    GridSettings grid;
    std::string error;
    if (!CheckOptions(analysis, grid, error)) {
        Complain(nullptr, error);
        return kExitUsage;
    }
    RemoveTemporariesOnSignals();
    ThreadPool pool(ThreadCount(analysis));
    ProgressBar bar(!analysis.quiet);
    bar.fileCount = 1;
    SoundFile sound;
    FileAnalysis plan;
    if (!Prepare(file, analysis, grid, sound, plan, &bar, true, error)) {
        Complain(&bar, file + ": " + error);
        return kExitFileFailed;
    }
    bar.framesTotal += plan.run.frameCount;
    ViewModel model;
    // Sets the model up for the planned frames and the grid before the chunks arrive; the fields
    // below describe the sound as it was planned.
    StartViewModel(model, plan.run.frameCount, grid.lowestNote, grid.noteCount, grid.binsPerNote, grid.refFreq);
    model.file = file;
    model.sampleRate = plan.base.sampleRate;
    model.firstCentre = plan.firstSample;
    model.hopSamples = plan.hopSamples;
    model.voicingThreshold = analysis.voicingThreshold;
    model.title = PictureTitle(file, grid, static_cast<double>(plan.hopSamples) / plan.base.sampleRate);

    // The sound is encoded beside the analysis.
    std::string audioError;
    bool audioOk = false;
    std::thread encoder;
    if (!view.noAudio) {
        // The encoder works on its own thread and writes only model.audio, audioOk and audioError.
        // The analysis fills other parts of the model meanwhile, and these three must not be
        // touched until the join. It gets the file name and opens nothing through the SoundFile
        // used here.
        encoder = std::thread([&] {
            audioOk = EncodePageAudio(file, plan.firstSample, plan.endSample, model.audio, audioError);
        });
    }
    // The voicing as morvik pitch and plot have it, then the notes from it.
    ViewNotes notes;
    VoicingStream voicing;
    // The note tracker starts first because the consumer given to the voicing calls it. If either
    // start fails, the analysis is skipped and the error is reported further down, after the join.
    const bool started = notes.Start(model, error) &&
                         voicing.Start(plan.base.sampleRate, plan.hopSamples, analysis.voicingThreshold,
                                       [&](const ChunkResult& chunk, std::string& why) {
                                           // A chunk goes into the model before the notes see it,
                                           // and both get it with the voicing already applied.
                                           AddToViewModel(model, chunk);
                                           return notes.Add(chunk, why);
                                       },
                                       error);
    bool analysed = started && AnalyseFile(
                                   pool, sound, plan, grid.refFreq, Wanted{true, true},
                                   [&](const ChunkResult& chunk, std::string& why) { return voicing.Add(chunk, why); },
                                   &bar.framesDone, error);
    // No return may come between starting the thread and this line: destroying a std::thread that
    // is still joinable ends the program. The join also makes the encoder's results visible to
    // this thread.
    if (encoder.joinable()) encoder.join();
    // The voicing is finished first, as the notes must have had the last chunk before they can be
    // closed.
    if (analysed) analysed = voicing.Finish(error) && notes.Finish(model, error);
    if (!analysed) {
        Complain(&bar, file + ": " + error);
        return kExitFileFailed;
    }
    // Runs once the frames and the notes are complete, and before the page is written from the
    // model.
    BuildViewModel(model);
    if (audioOk) {
        model.audioMime = "audio/ogg";
        // The encoded sound begins at the first analysed sample, not at the start of the file, so
        // the page needs the offset to line the two up.
        model.audioStartSeconds = static_cast<double>(plan.firstSample) / plan.base.sampleRate;
    } else if (!view.noAudio) {
        // Sound is optional: a failed encoding drops whatever was produced, and the page is still
        // written, with a message. With noAudio set there was no attempt, so nothing is reported.
        model.audio.clear();
        Complain(&bar, file + ": the page has no sound: " + audioError);
    }
    if (!WriteViewPage(model, view.output, error)) {
        Complain(&bar, file + ": " + error);
        return kExitFileFailed;
    }
    return kExitOk;
}

int RunInfo(const std::vector<std::string>& files, const AnalysisOptions& analysis) {
    GridSettings grid;
    std::string error;
    if (!CheckOptions(analysis, grid, error)) {
        Complain(nullptr, error);
        return kExitUsage;
    }
    bool failed = false;
    // Files are opened and planned but not analysed, one after another, so the reports come out in
    // the order given. A failing file is reported and the next one follows.
    for (const std::string& file : files) {
        SoundFile sound;
        FileAnalysis plan;
        if (!Prepare(file, analysis, grid, sound, plan, nullptr, false, error)) {
            Complain(nullptr, file + ": " + error);
            failed = true;
            continue;
        }
        const SF_INFO& in = sound.info;
        const MK_WaveParamEx& p = plan.base;
        // Held as a double so that the divisions by it below give fractions of a second.
        const double rate = in.samplerate;
        // Indexed by the record's channelMode, so the order must follow its values from 0 to 3. It
        // is read for stereo only.
        static const char* const kModes[] = {"mix (average of left and right)", "side (half of left minus right)",
                                             "left", "right"};
        std::string analysedAs = std::to_string(p.bitsPerSample) + "-bit " + (p.channels == 2 ? "stereo" : "mono");
        if (p.channels == 2) analysedAs += std::string(", channel ") + kModes[p.channelMode];
        std::printf("file:          %s\n", file.c_str());
        std::printf("format:        %s\n", DescribeFormat(in).c_str());
        std::printf("sample rate:   %d Hz\n", in.samplerate);
        std::printf("channels:      %d\n", in.channels);
        std::printf("length:        %" PRId64 " sample frames (%.3f s)\n", static_cast<int64_t>(in.frames),
                    in.frames / rate);
        std::printf("analysed as:   %s\n", analysedAs.c_str());
        for (const std::string& note : sound.notes) std::printf("note:          %s\n", note.c_str());
        std::printf("grid:          %s (note %d) to %s, %d notes, %d bin%s per note, A4 = %g Hz\n",
                    NoteName(grid.lowestNote).c_str(), grid.lowestNote,
                    NoteName(grid.lowestNote + grid.noteCount - 1).c_str(), grid.noteCount, grid.binsPerNote,
                    grid.binsPerNote == 1 ? "" : "s", grid.refFreq);
        std::printf("hop:           %" PRId64 " samples (%.3f ms)\n", plan.hopSamples, plan.hopSamples * 1000.0 / rate);
        if (p.levelWindow > 0) {
            std::printf("level window:  %d per second (%d samples), at least two periods of the pitch\n", p.levelWindow,
                        (p.levelWindow + in.samplerate - 1) / p.levelWindow);
        } else {
            std::printf("level window:  %d samples, at least two periods of the pitch\n", -p.levelWindow);
        }
        std::printf("range:         %.3f s to %.3f s\n", plan.firstSample / rate, plan.endSample / rate);
        std::printf("frames:        %" PRId64 "\n", plan.run.frameCount);
        // Rounds up so that a last, shorter chunk is counted: 1001 frames in chunks of 500 make 3.
        const int64_t chunks = (plan.run.frameCount + plan.chunkFrames - 1) / plan.chunkFrames;
        std::printf("chunks:        %" PRId64 " of up to %" PRId64 " frames, reading %" PRId64
                    " samples around each frame\n",
                    chunks, plan.chunkFrames, plan.margin);
        std::printf("threads:       %u\n\n", ThreadCount(analysis));
    }
    // Pushes the buffered report out before the exit code is returned.
    std::fflush(stdout);
    return failed ? kExitFileFailed : kExitOk;
}

int RunDemo(const std::string& output, const DemoOptions& demo) {
    std::string error;
    if (!WriteDemo(output, demo, error)) {
        Complain(nullptr, error);
        // A message that begins with "--" names an option, so it counts as a usage error; any
        // other means the file could not be produced. A new message from WriteDemo has to keep to
        // this form to get the right exit code.
        return error.compare(0, 2, "--") == 0 ? kExitUsage : kExitFileFailed;
    }
    std::printf("wrote %s: %s\n", output.c_str(), DemoMelodyText().c_str());
    return kExitOk;
}

}  // namespace morvik_cli
