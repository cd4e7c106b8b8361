// Command drivers: open each file, plan it, analyse it chunk by chunk on
// the shared pool and write its output; several files run side by side, and
// one failing file does not stop the others.
#include "commands/commands.h"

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

#include "input/input_stream.h"
#include "input/live_input.h"
#include "output/note_list.h"
#include "output/ordered_writer.h"
#include "output/output_plan.h"
#include "output/output_target.h"
#include "output/spectrum_writers.h"
#include "output/table_writers.h"
#include "pictures/page_audio.h"
#include "pictures/spectrum_plot.h"
#include "pictures/view_model.h"
#include "pictures/view_page.h"
#include "pictures/view_track.h"
#include "run/chunked_analysis.h"
#include "run/note_names.h"
#include "run/progress_bar.h"
#include "run/text_escape.h"
#include "run/thread_pool.h"
#include "run/voicing_stream.h"

namespace morvik_cli {

namespace {

void Complain(ProgressBar* bar, const std::string& line) {
    const std::string text = "morvik: " + line;
    if (bar) {
        bar->Print(text);
    } else {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
}

// Once a file is analysed: how many NaN or infinite float samples it held.
void ReportNonFinite(ProgressBar* bar, const std::string& name, const SoundFile& sound) {
    const std::string note = NonFiniteNote(sound);
    if (!note.empty()) Complain(bar, name + ": " + note);
}

unsigned ThreadCount(const AnalysisOptions& options) {
    return options.threads > 0 ? static_cast<unsigned>(options.threads) : AllCores();
}

// Analyses running at once: --threads, but never more than the cores. Each
// running call holds its own working buffers (several megabytes), and more
// calls than cores run no faster; --threads beyond that only lets more
// files run side by side, waiting their turn for the shared chunk budget.
unsigned WorkerCount(const AnalysisOptions& options) { return std::min(ThreadCount(options), AllCores()); }

// Opens and plans one input; on failure the message names the file.
bool Prepare(const std::string& file, const AnalysisOptions& options, const GridSettings& grid, SoundFile& sound,
             FileAnalysis& plan, ProgressBar* bar, bool reportNotes, std::string& error) {
    if (!OpenSound(file, grid.channel, options.channelGiven, sound, error)) return false;
    if (reportNotes) {
        for (const std::string& note : sound.notes) Complain(bar, DisplayName(file) + ": " + note);
    }
    return PlanFile(options, grid, sound, plan, error);
}

// kExitOk for a complete input; for one cut short, the warning (which
// names both lengths) and kExitFileFailed.
int ShortfallReported(ProgressBar* bar, const std::string& name, const SoundFile& sound) {
    const std::string shortfall = ShortfallWarning(sound);
    if (shortfall.empty()) return kExitOk;
    Complain(bar, name + ": " + shortfall);
    return kExitFileFailed;
}

// The file's name and the grid, as a plot or a page is titled.
std::string PictureTitle(const std::string& file, const GridSettings& grid, double hopSeconds) {
    char settings[160];
    std::snprintf(settings, sizeof settings, "  (%s to %s, %d bin%s per note, hop %.1f ms, A4 = %g Hz)",
                  NoteName(grid.lowestNote).c_str(), NoteName(grid.lowestNote + grid.noteCount - 1).c_str(),
                  grid.binsPerNote, grid.binsPerNote == 1 ? "" : "s", hopSeconds * 1000.0, grid.refFreq);
    return BaseName(file) + settings;
}

TrackInfo InfoFor(const std::string& file, const SoundFile& sound, const FileAnalysis& plan,
                  const GridSettings& grid) {
    const std::string channel = sound.info.channels == 1 ? "mono" : ChannelWord(grid.channel);
    return TrackInfo{file,           plan.base.sampleRate, plan.hopSamples,      grid.refFreq,
                     grid.lowestNote, grid.noteCount,      grid.binsPerNote,     plan.run.frameCount,
                     plan.firstSample, plan.endSample,     sound.info.channels,  channel,
                     plan.base.levelWindow};
}

// Runs job(i) for every input on up to `parallel` threads; each job reports
// its own failures. Returns the exit code.
int ForEachFile(size_t count, unsigned parallel, const std::function<bool(size_t)>& job) {
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    auto drive = [&] {
        for (size_t i = next++; i < count; i = next++) {
            if (!job(i)) failed = true;
        }
    };
    const unsigned drivers = static_cast<unsigned>(std::min<size_t>(count, parallel));
    std::vector<std::thread> threads;
    for (unsigned d = 1; d < drivers; ++d) threads.emplace_back(drive);
    drive();
    for (std::thread& t : threads) t.join();
    return failed ? kExitFileFailed : kExitOk;
}

// Chunks of one file waiting to be formatted or written hold at most about
// this much (and at most a chunk for every two workers, and two more).
constexpr size_t kFormattedBytesInFlight = size_t{16} << 20;

// Shared frame of the table commands: per input, open, plan, write a header,
// stream rows, finish, commit. A job is made for each input, so that a
// writer may keep state of its own.
struct TableJob {
    std::function<bool(const TrackInfo&, std::string&)> fits;  // may be empty
    std::function<void(FILE*, const TrackInfo&)> header;
    std::function<void(FILE*, const TrackInfo&, const ChunkResult&)> rows;
    // In place of rows: a chunk's bytes, formatted on the worker threads
    // (it may read only its arguments), then written in frame order by put
    // (fwrite when empty).
    std::function<void(const TrackInfo&, const ChunkResult&, std::string&)> format;
    std::function<void(FILE*, const std::string&)> put;
    std::function<void(FILE*)> footer;  // may be empty
    // In place of the footer: called once the last chunk is in; false (with
    // a message) abandons the output. A remark it leaves goes to stderr
    // once the output is in place.
    std::function<bool(FILE*, const TrackInfo&, std::string& error, std::string& remark)> finish;
    Wanted wanted;
    bool voicing = false;  // rows carry the voicing: chunks pass through a VoicingStream
    UnvoicedFreq unvoicedFreq = UnvoicedFreq::Keep;
};
using TableJobMaker = std::function<TableJob()>;

int RunTables(const std::vector<std::string>& files, const AnalysisOptions& options, const GridSettings& grid,
              const std::vector<std::string>& paths, const TableJobMaker& makeJob) {
    ThreadPool pool(WorkerCount(options));
    // Rows going to the same terminal would be cut by the bar.
    const bool rowsOnTerminal = paths.size() == 1 && IsStandardOutput(paths[0]) && isatty(STDOUT_FILENO);
    const bool showBar = !options.quiet && !rowsOnTerminal;
    // The bar counts the whole run from the start: the frames of every file
    // that can be looked at twice (a regular file), planned from its header
    // before the run; each input corrects its share once it is opened.
    std::vector<int64_t> planned(files.size(), 0);
    int64_t plannedTotal = 0;
    if (ProgressBar::WouldShow(showBar) && files.size() > 1) {
        for (size_t i = 0; i < files.size(); ++i) {
            struct stat st;
            if (files[i] == "-" || stat(files[i].c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            SoundFile sound;
            FileAnalysis plan;
            std::string ignored;
            if (OpenSound(files[i], grid.channel, options.channelGiven, sound, ignored) &&
                PlanFile(options, grid, sound, plan, ignored)) {
                planned[i] = plan.run.frameCount;
            }
        }
        for (const int64_t frames : planned) plannedTotal += frames;
    }
    ProgressBar bar(showBar, plannedTotal);
    bar.fileCount = static_cast<int32_t>(files.size());

    return ForEachFile(files.size(), ThreadCount(options), [&](size_t i) {
        const std::string& file = files[i];
        const std::string name = DisplayName(file);
        std::string why;
        SoundFile sound;
        FileAnalysis plan;
        const bool prepared = Prepare(file, options, grid, sound, plan, &bar, true, why);
        bar.framesTotal += (prepared ? plan.run.frameCount : 0) - planned[i];
        if (!prepared) {
            Complain(&bar, name + ": " + why);
            return false;
        }
        const TableJob job = makeJob();
        TrackInfo info = InfoFor(file, sound, plan, grid);
        info.inputIndex = i;
        info.voicingThreshold = grid.voicingThreshold;
        info.unvoicedFreq = job.unvoicedFreq;
        if (job.fits && !job.fits(info, why)) {
            bar.framesTotal -= plan.run.frameCount;
            Complain(&bar, name + ": " + why);
            return false;
        }
        OutputTarget target;
        if (!target.Open(paths[i], why)) {
            Complain(&bar, name + ": " + why);
            return false;
        }
        job.header(target.Stream(), info);
        ChunkConsumer consume = [&](const ChunkResult& chunk, std::string& error) {
            job.rows(target.Stream(), info, chunk);
            return target.CheckWrites(error);  // a full disk stops the run at once
        };
        std::unique_ptr<OrderedWriter> writer;
        if (job.format) {
            const auto put = [&](const std::string& bytes, std::string& error) {
                if (job.put) {
                    job.put(target.Stream(), bytes);
                } else {
                    std::fwrite(bytes.data(), 1, bytes.size(), target.Stream());
                }
                return target.CheckWrites(error);
            };
            writer = std::make_unique<OrderedWriter>(
                pool, [&job, &info](const ChunkResult& chunk, std::string& out) { job.format(info, chunk, out); }, put,
                pool.Size() / 2 + 2, kFormattedBytesInFlight);
            consume = [&](const ChunkResult& chunk, std::string& e) { return writer->Add(chunk, e); };
        }
        VoicingStream voicing;
        if (job.voicing) {
            if (!voicing.Start(plan.base.sampleRate, plan.hopSamples, grid.voicingThreshold, consume, why,
                               options.live)) {
                target.Abandon();
                Complain(&bar, name + ": " + why);
                return false;
            }
            consume = [&](const ChunkResult& chunk, std::string& e) { return voicing.Add(chunk, e); };
        }
        // The voicing of an excerpt reads the frames around it.
        const FileAnalysis read = job.voicing ? voicing.WithContext(plan) : plan;
        bar.framesTotal += read.run.frameCount - plan.run.frameCount;
        bool analysed = AnalyseFile(pool, sound, read, grid.refFreq, job.wanted, consume, &bar.framesDone, why);
        if (analysed && job.voicing) analysed = voicing.Finish(why);
        if (analysed && writer) analysed = writer->Finish(why);
        writer.reset();  // no chunk is formatted any more
        if (!analysed) {
            target.Abandon();
            Complain(&bar, name + ": " + why);
            return false;
        }
        if (job.footer) job.footer(target.Stream());
        std::string remark;
        if (job.finish && !job.finish(target.Stream(), info, why, remark)) {
            target.Abandon();
            Complain(&bar, name + ": " + why);
            return false;
        }
        if (!target.Commit(why)) {
            Complain(&bar, name + ": " + why);
            return false;
        }
        ReportNonFinite(&bar, name, sound);
        if (!remark.empty()) Complain(&bar, name + ": " + remark);
        ++bar.filesDone;
        // A file cut short was analysed as far as it goes: said, and exit 1.
        const std::string shortfall = ShortfallWarning(sound);
        if (!shortfall.empty()) Complain(&bar, name + ": " + shortfall);
        return shortfall.empty();
    });
}

// Checks the options, then the outputs; 0 or the exit code (reported).
int PlanTables(const std::vector<std::string>& files, const AnalysisOptions& analysis, const OutputRequest& request,
               GridSettings& grid, OutputPlan& plan) {
    std::string error;
    if (!CheckOptions(analysis, grid, error)) {
        Complain(nullptr, error);
        return kExitUsage;
    }
    const int code = PlanOutputs(files, request, plan, error);
    if (code != kExitOk) Complain(nullptr, error);
    return code;
}

// A live WAV stream on standard input ("-" alone, read from its start, in a
// format written row by row, or the notes' JSON and MIDI, written at the
// end) is analysed as it arrives; -1 when the ordinary path takes it (the
// header bytes looked at are given back).
int TryLive(LiveKind kind, const std::vector<std::string>& files, const AnalysisOptions& analysis,
            const GridSettings& grid, const OutputPlan& plan, const std::string& unvoiced) {
    if (files.size() != 1 || files[0] != "-" || grid.endGiven || grid.start.amount != 0.0) return -1;
    const bool notesAtEnd = kind == LiveKind::Notes && (plan.format == "json" || plan.format == "mid");
    if (plan.format != "csv" && plan.format != "tsv" && plan.format != "labels" && !notesAtEnd) return -1;
    if (!StandardInputIsLive()) return -1;
    LiveWav wav;
    std::vector<char> consumed;
    if (!ReadLiveWavHeader(STDIN_FILENO, wav, consumed)) {
        ReturnToStandardInput(std::move(consumed));
        return -1;
    }
    return RunLive(kind, wav, analysis, grid, plan.paths[0], plan.format, unvoiced);
}

// Binary formats go to a file or a pipe, never to a terminal.
bool RefuseBinaryOnTerminal(const OutputPlan& plan, const std::string& what, const std::string& ext) {
    if (!IsStandardOutput(plan.paths[0]) || !isatty(STDOUT_FILENO)) return false;
    Complain(nullptr, what + " is binary: give -o FILE." + ext + " or redirect the output");
    return true;
}

}  // namespace

int RunPitch(const std::vector<std::string>& files, const AnalysisOptions& analysis, const OutputOptions& out) {
    UnvoicedFreq unvoiced;
    if (out.unvoiced == "keep") unvoiced = UnvoicedFreq::Keep;
    else if (out.unvoiced == "zero") unvoiced = UnvoicedFreq::Zero;
    else if (out.unvoiced == "empty") unvoiced = UnvoicedFreq::Empty;
    else {
        Complain(nullptr, "--unvoiced " + out.unvoiced + ": must be keep, zero or empty");
        return kExitUsage;
    }
    GridSettings grid;
    OutputPlan plan;
    const OutputRequest request{
        "pitch tracks", "pitch", {{"csv", {"csv"}}, {"tsv", {"tsv"}}, {"json", {"json"}}}, out.output, out.format};
    if (const int code = PlanTables(files, analysis, request, grid, plan)) return code;
    if (const int live = TryLive(LiveKind::Pitch, files, analysis, grid, plan, out.unvoiced); live >= 0) return live;
    const PitchFormat pitchFormat = plan.format == "tsv"    ? PitchFormat::Tsv
                                    : plan.format == "json" ? PitchFormat::Json
                                                            : PitchFormat::Csv;
    const TableJobMaker makeJob = [pitchFormat, unvoiced] {
        TableJob job;
        job.header = [pitchFormat](FILE* f, const TrackInfo& info) { WritePitchHeader(f, pitchFormat, info); };
        job.format = [pitchFormat](const TrackInfo& info, const ChunkResult& c, std::string& out) {
            FormatPitchRows(out, pitchFormat, info, c);
        };
        job.footer = [pitchFormat](FILE* f) { WritePitchFooter(f, pitchFormat); };
        job.wanted = Wanted{false, true};
        job.voicing = true;
        job.unvoicedFreq = unvoiced;
        return job;
    };
    return RunTables(files, analysis, grid, plan.paths, makeJob);
}

int RunSpectrum(const std::vector<std::string>& files, const AnalysisOptions& analysis, const OutputOptions& out) {
    GridSettings grid;
    OutputPlan plan;
    const OutputRequest request{
        "spectra", "spectrum", {{"csv", {"csv"}}, {"npy", {"npy"}}, {"npz", {"npz"}}}, out.output, out.format};
    if (const int code = PlanTables(files, analysis, request, grid, plan)) return code;
    const SpectrumFormat format = plan.format == "npy"   ? SpectrumFormat::Npy
                                  : plan.format == "npz" ? SpectrumFormat::Npz
                                                         : SpectrumFormat::Csv;
    if (format != SpectrumFormat::Csv && RefuseBinaryOnTerminal(plan, "an ." + plan.format + " file", plan.format)) {
        return kExitUsage;
    }
    const TableJobMaker makeJob = [format] {
        auto writer = std::make_shared<std::unique_ptr<SpectrumWriter>>();
        TableJob job;
        job.fits = [format](const TrackInfo& info, std::string& error) {
            return SpectrumWriter::Fits(format, info, error);
        };
        job.header = [format, writer](FILE* f, const TrackInfo& info) {
            *writer = std::make_unique<SpectrumWriter>(format, info, f);
            (*writer)->Begin();
        };
        job.format = [format](const TrackInfo& info, const ChunkResult& c, std::string& out) {
            SpectrumWriter::FormatRows(format, info, c, out);
        };
        job.put = [writer](FILE*, const std::string& bytes) { (*writer)->PutRows(bytes); };
        job.footer = [writer](FILE*) { (*writer)->Finish(); };
        job.wanted = Wanted{true, false};
        return job;
    };
    return RunTables(files, analysis, grid, plan.paths, makeJob);
}

int RunNotes(const std::vector<std::string>& files, const AnalysisOptions& analysis, const OutputOptions& out) {
    GridSettings grid;
    OutputPlan plan;
    const OutputRequest request{"notes",
                                "notes",
                                {{"csv", {"csv"}},
                                 {"tsv", {"tsv"}},
                                 {"json", {"json"}},
                                 {"labels", {"txt"}},
                                 {"mid", {"mid", "midi"}}},
                                out.output,
                                out.format};
    if (const int code = PlanTables(files, analysis, request, grid, plan)) return code;
    if (std::string error; !CheckNoteHop(grid, error)) {
        Complain(nullptr, error);
        return kExitUsage;
    }
    NoteFormat noteFormat = NoteFormat::Csv;
    if (plan.format == "tsv") noteFormat = NoteFormat::Tsv;
    else if (plan.format == "json") noteFormat = NoteFormat::Json;
    else if (plan.format == "labels") noteFormat = NoteFormat::Labels;
    else if (plan.format == "mid") noteFormat = NoteFormat::Midi;
    if (noteFormat == NoteFormat::Midi && RefuseBinaryOnTerminal(plan, "a MIDI file", "mid")) return kExitUsage;
    if (const int live = TryLive(LiveKind::Notes, files, analysis, grid, plan, "keep"); live >= 0) return live;
    // The notes are written when the file is done: the list is short, and
    // a MIDI track needs its length first.
    struct PerFile {
        NoteList list;
        std::string error;
    };
    std::vector<std::unique_ptr<PerFile>> lists(files.size());
    for (auto& l : lists) l.reset(new PerFile);
    const TableJobMaker makeJob = [&lists, noteFormat] {
        TableJob job;
        job.header = [&lists](FILE*, const TrackInfo& info) {
            PerFile& p = *lists[info.inputIndex];
            if (!p.list.Start(info, p.error)) p.error = p.error.empty() ? "note tracker" : p.error;
        };
        job.rows = [&lists](FILE*, const TrackInfo& info, const ChunkResult& c) {
            PerFile& p = *lists[info.inputIndex];
            if (p.error.empty()) p.list.Add(c, p.error);
        };
        job.finish = [&lists, noteFormat](FILE* f, const TrackInfo& info, std::string& error, std::string& remark) {
            PerFile& p = *lists[info.inputIndex];
            if (p.error.empty()) p.list.Finish(p.error);
            if (!p.error.empty()) {
                error = p.error;
                return false;
            }
            WriteNotes(f, noteFormat, info, p.list.Notes());
            if (noteFormat == NoteFormat::Midi) remark = MidiLeftOutRemark(p.list.Notes());
            return true;
        };
        job.wanted = Wanted{true, true};
        job.voicing = true;
        return job;
    };
    return RunTables(files, analysis, grid, plan.paths, makeJob);
}

int RunTune(const std::string& file, const AnalysisOptions& analysis, const std::string& output) {
    GridSettings grid;
    std::string error;
    if (!CheckOptions(analysis, grid, error)) {
        Complain(nullptr, error);
        return kExitUsage;
    }
    if (file == "-" && StandardInputIsLive()) {
        LiveWav wav;
        std::vector<char> consumed;
        if (ReadLiveWavHeader(STDIN_FILENO, wav, consumed)) return RunLive(LiveKind::Tune, wav, analysis, grid, output, "", "keep");
        ReturnToStandardInput(std::move(consumed));
    }
    return RunTuneFile(file, analysis, grid, output);
}

int RunPlot(const std::string& file, const AnalysisOptions& analysis, const std::string& output,
            const PlotOptions& picture) {
    GridSettings grid;
    std::string error;
    if (!CheckOptions(analysis, grid, error) || !CheckPlotOptions(picture, error) ||
        (picture.noteBoxes && !CheckNoteHop(grid, error))) {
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
    const std::string name = DisplayName(file);
    SoundFile sound;
    FileAnalysis plan;
    if (!Prepare(file, analysis, grid, sound, plan, &bar, true, error)) {
        Complain(&bar, name + ": " + error);
        return kExitFileFailed;
    }
    bar.framesTotal += plan.run.frameCount;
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
        TrackInfo info = InfoFor(file, sound, plan, grid);
        if (!notes.Start(info, error)) {
            Complain(&bar, name + ": " + error);
            return kExitFileFailed;
        }
    }
    VoicingStream voicing;
    if (!voicing.Start(plan.base.sampleRate, plan.hopSamples, grid.voicingThreshold,
                       [&](const ChunkResult& chunk, std::string& e) {
                           AddToPlot(plot, chunk);
                           return !picture.noteBoxes || notes.Add(chunk, e);
                       },
                       error)) {
        Complain(&bar, name + ": " + error);
        return kExitFileFailed;
    }
    const FileAnalysis read = voicing.WithContext(plan);  // an excerpt's voicing reads the frames around it
    bar.framesTotal += read.run.frameCount - plan.run.frameCount;
    bool analysed = AnalyseFile(
        pool, sound, read, grid.refFreq, Wanted{true, true},
        [&](const ChunkResult& chunk, std::string& e) { return voicing.Add(chunk, e); }, &bar.framesDone, error);
    if (analysed) analysed = voicing.Finish(error);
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
    ReportNonFinite(&bar, name, sound);
    return ShortfallReported(&bar, name, sound);
}

int RunView(const std::string& file, const AnalysisOptions& analysis, const ViewOptions& view) {
    GridSettings grid;
    std::string error;
    if (!CheckOptions(analysis, grid, error) || !CheckNoteHop(grid, error)) {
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
    const std::string name = DisplayName(file);
    ThreadPool pool(WorkerCount(analysis));
    ProgressBar bar(!analysis.quiet);
    bar.fileCount = 1;
    SoundFile sound;
    FileAnalysis plan;
    if (!Prepare(file, analysis, grid, sound, plan, &bar, true, error)) {
        Complain(&bar, name + ": " + error);
        return kExitFileFailed;
    }
    bar.framesTotal += plan.run.frameCount;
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
        audioPath = "/proc/self/fd/" + std::to_string(sound.descriptor);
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
    VoicingStream voicing;
    const bool started = notes.Start(model, error) &&
                         voicing.Start(plan.base.sampleRate, plan.hopSamples, grid.voicingThreshold,
                                       [&](const ChunkResult& chunk, std::string& why) {
                                           AddToViewModel(model, chunk);
                                           return notes.Add(chunk, why);
                                       },
                                       error);
    const FileAnalysis read = voicing.WithContext(plan);  // an excerpt's voicing reads the frames around it
    bar.framesTotal += read.run.frameCount - plan.run.frameCount;
    bool analysed = started && AnalyseFile(
                                   pool, sound, read, grid.refFreq, Wanted{true, true},
                                   [&](const ChunkResult& chunk, std::string& why) { return voicing.Add(chunk, why); },
                                   &bar.framesDone, error);
    if (encoder.joinable()) encoder.join();
    if (analysed) analysed = voicing.Finish(error) && notes.Finish(model, error);
    if (!analysed) {
        Complain(&bar, name + ": " + error);
        return kExitFileFailed;
    }
    ReportNonFinite(&bar, name, sound);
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
    return ShortfallReported(&bar, name, sound);
}

int RunInfo(const std::vector<std::string>& files, const AnalysisOptions& analysis) {
    GridSettings grid;
    std::string error;
    if (!CheckOptions(analysis, grid, error)) {
        Complain(nullptr, error);
        return kExitUsage;
    }
    bool failed = false;
    for (const std::string& file : files) {
        SoundFile sound;
        FileAnalysis plan;
        if (!Prepare(file, analysis, grid, sound, plan, nullptr, false, error)) {
            Complain(nullptr, DisplayName(file) + ": " + error);
            failed = true;
            continue;
        }
        const SF_INFO& in = sound.info;
        const MK_WaveParamEx& p = plan.base;
        const double rate = in.samplerate;
        static const char* const kModes[] = {"mix (average of left and right)", "side (half of left minus right)",
                                             "left", "right"};
        std::string analysedAs = std::to_string(p.bitsPerSample) + "-bit " + (p.channels == 2 ? "stereo" : "mono");
        if (p.channels == 2) analysedAs += std::string(", channel ") + kModes[p.channelMode];
        std::printf("file:          %s\n", DisplayName(file).c_str());
        std::printf("format:        %s\n", DescribeFormat(in).c_str());
        std::printf("sample rate:   %d Hz\n", in.samplerate);
        std::printf("channels:      %d\n", in.channels);
        std::printf("length:        %" PRId64 " sample frames (%.3f s)\n", static_cast<int64_t>(in.frames),
                    static_cast<double>(in.frames) / rate);
        std::printf("analysed as:   %s\n", analysedAs.c_str());
        for (const std::string& note : sound.notes) std::printf("note:          %s\n", note.c_str());
        if (ShortfallReported(nullptr, DisplayName(file), sound) != kExitOk) failed = true;
        std::printf("grid:          %s (note %d) to %s, %d notes, %d bin%s per note, A4 = %g Hz\n",
                    NoteName(grid.lowestNote).c_str(), grid.lowestNote,
                    NoteName(grid.lowestNote + grid.noteCount - 1).c_str(), grid.noteCount, grid.binsPerNote,
                    grid.binsPerNote == 1 ? "" : "s", grid.refFreq);
        std::printf("hop:           %" PRId64 " samples (%.3f ms)\n", plan.hopSamples,
                    static_cast<double>(plan.hopSamples) * 1000.0 / rate);
        if (p.levelWindow > 0) {
            // 64-bit: a rate near 2^31 plus the window count overflows 32 bits.
            const int64_t samples = (static_cast<int64_t>(in.samplerate) + p.levelWindow - 1) / p.levelWindow;
            std::printf("level window:  %d per second (%" PRId64 " samples), at least two periods of the pitch\n",
                        p.levelWindow, samples);
        } else {
            std::printf("level window:  %" PRId64 " samples, at least two periods of the pitch\n",
                        -static_cast<int64_t>(p.levelWindow));
        }
        std::printf("range:         %.3f s to %.3f s\n", static_cast<double>(plan.firstSample) / rate,
                    static_cast<double>(plan.endSample) / rate);
        std::printf("frames:        %" PRId64 "\n", plan.run.frameCount);
        const int64_t chunks = (plan.run.frameCount + plan.chunkFrames - 1) / plan.chunkFrames;
        std::printf("chunks:        %" PRId64 " of up to %" PRId64 " frames, reading %" PRId64
                    " samples around each frame\n",
                    chunks, plan.chunkFrames, plan.margin);
        std::printf("threads:       %u (files side by side), %u analysing at once\n\n", ThreadCount(analysis),
                    WorkerCount(analysis));
    }
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        Complain(nullptr, std::string("cannot write to standard output: ") + std::strerror(errno ? errno : EIO));
        return kExitFileFailed;
    }
    return failed ? kExitFileFailed : kExitOk;
}

int RunDemo(const std::string& output, const DemoOptions& demo) {
    std::string error;
    const std::string ext = Extension(output);
    if (ext != "wav" && ext != "aif" && ext != "aiff" && ext != "flac" && ext != "ogg" && ext != "oga") {
        Complain(nullptr, DisplayName(output) + ": a demo is written as .wav, .aif, .aiff, .flac or .ogg");
        return kExitUsage;
    }
    // The one command whose file argument is written: an existing file
    // (a recording, most likely) is kept unless --force says otherwise.
    struct stat existing;
    if (!demo.force && lstat(output.c_str(), &existing) == 0) {
        Complain(nullptr, DisplayName(output) + ": the file exists; give --force to replace it");
        return kExitUsage;
    }
    if (!WriteDemo(output, demo, error)) {
        Complain(nullptr, error);
        return error.compare(0, 2, "--") == 0 ? kExitUsage : kExitFileFailed;
    }
    std::printf("wrote %s: %s\n", DisplayName(output).c_str(), DemoMelodyText().c_str());
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        Complain(nullptr, std::string("cannot write to standard output: ") + std::strerror(errno ? errno : EIO));
        return kExitFileFailed;
    }
    return kExitOk;
}

}  // namespace morvik_cli
