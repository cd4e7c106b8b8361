// The table commands' shared run: each input opened, planned and analysed
// chunk by chunk on the shared pool, its rows written in frame order.
#include "commands/table_job.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "commands/file_job.h"
#include "input/input_stream.h"
#include "output/ordered_writer.h"
#include "output/output_target.h"
#include "run/exit_codes.h"
#include "run/progress_bar.h"
#include "run/thread_pool.h"

namespace morvik_cli {

namespace {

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

}  // namespace

int PlanTables(const std::vector<std::string>& files, const AnalysisOptions& analysis, const OutputRequest& request,
               GridSettings& grid, OutputPlan& plan) {
    if (!CheckAnalysis(analysis, grid)) return kExitUsage;
    std::string error;
    const int code = PlanOutputs(files, request, plan, error);
    if (code != kExitOk) Complain(nullptr, error);
    return code;
}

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
            FilePlan plan;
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
        InputFile input;
        const bool opened = OpenInput(files[i], options, grid, &bar, true, input);
        bar.framesTotal -= planned[i];
        if (!opened) return false;
        const std::string& name = input.name;
        const FilePlan& plan = input.plan;
        std::string why;
        const TableJob job = makeJob();
        TrackInfo info = InfoFor(input, grid);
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
            consume = [&](ChunkResult& chunk, std::string& e) { return writer->Add(std::move(chunk), e); };
        }
        bool analysed = AnalyseInput(pool, input, grid, job.wanted, job.voicing, options.live, consume, bar, why);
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
        ReportNonFinite(&bar, input);
        if (!remark.empty()) Complain(&bar, name + ": " + remark);
        ++bar.filesDone;
        // A file cut short was analysed as far as it goes: said, and exit 1.
        const std::string shortfall = ShortfallWarning(input.sound);
        if (!shortfall.empty()) Complain(&bar, name + ": " + shortfall);
        return shortfall.empty();
    });
}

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

bool RefuseBinaryOnTerminal(const OutputPlan& plan, const std::string& what, const std::string& ext) {
    if (!IsStandardOutput(plan.paths[0]) || !isatty(STDOUT_FILENO)) return false;
    Complain(nullptr, what + " is binary: give -o FILE." + ext + " or redirect the output");
    return true;
}

}  // namespace morvik_cli
