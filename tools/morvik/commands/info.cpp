// morvik info: each input's format, and the plan it would be analysed by.
#include "commands/info.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

#include "commands/file_job.h"
#include "run/exit_codes.h"
#include "run/note_names.h"
#include "run/text_escape.h"

namespace morvik_cli {

// Prints, for each input in turn, how its format reads and how it would be cut into frames and
// chunks, without analysing any of it. The analysis options are checked once into a grid; every
// file is then opened and planned against that grid, and its facts go straight to stdout. A file
// that cannot be opened or is cut short sets a flag and the loop goes on, so the exit code speaks
// for the whole list. AddInfoCommand registers the subcommand and ties the parsed options to
// RunInfo.
int RunInfo(const std::vector<std::string>& files, const AnalysisOptions& analysis) {
    GridSettings grid;
    if (!CheckAnalysis(analysis, grid)) return kExitUsage;
    bool failed = false;
    for (const std::string& file : files) {
        InputFile input;
        // The header's notes are kept off stderr (the false) because the report prints them itself
        // further down. A failure has already been said under the file's name, so it is just
        // remembered here.
        if (!OpenInput(file, analysis, grid, nullptr, false, input)) {
            failed = true;
            continue;
        }
        const SoundFile& sound = input.sound;
        const FilePlan& plan = input.plan;
        const SF_INFO& in = sound.info;
        const MK_WaveParamEx& p = plan.base;
        const double rate = in.samplerate;
        std::string analysedAs = std::to_string(p.bitsPerSample) + "-bit " + (p.channels == 2 ? "stereo" : "mono");
        // Modes other than 0 and 1 get the channel's name with no explanation after it.
        if (p.channels == 2) {
            // The companion's word of the record's mode, and what the core does with it.
            const char* what = p.channelMode == 0 ? " (average of left and right)"
                               : p.channelMode == 1 ? " (half of left minus right)"
                                                    : "";
            analysedAs += std::string(", channel ") + MKT_ChannelName(p.channelMode) + what;
        }
        std::printf("file:          %s\n", DisplayName(file).c_str());
        std::printf("format:        %s\n", DescribeFormat(in).c_str());
        std::printf("sample rate:   %d Hz\n", in.samplerate);
        std::printf("channels:      %d\n", in.channels);
        std::printf("length:        %" PRId64 " sample frames (%.3f s)\n", static_cast<int64_t>(in.frames),
                    static_cast<double>(in.frames) / rate);
        std::printf("analysed as:   %s\n", analysedAs.c_str());
        for (const std::string& note : sound.notes) std::printf("note:          %s\n", note.c_str());
        // A short file still gets its full report; the warning goes to stderr and the exit code
        // alone changes.
        if (ShortfallReported(nullptr, DisplayName(file), sound) != kExitOk) failed = true;
        // The range is inclusive, hence the -1: 88 notes from note 21 end at 21 + 88 - 1 = 108.
        std::printf("grid:          %s (note %d) to %s, %d notes, %d bin%s per note, A4 = %g Hz\n",
                    NoteName(grid.lowestNote).c_str(), grid.lowestNote,
                    NoteName(grid.lowestNote + grid.noteCount - 1).c_str(), grid.noteCount, grid.binsPerNote,
                    grid.binsPerNote == 1 ? "" : "s", grid.refFreq);
        std::printf("hop:           %" PRId64 " samples (%.3f ms)\n", plan.run.frameStep,
                    static_cast<double>(plan.run.frameStep) * 1000.0 / rate);
        // The sign picks the unit: a positive value is windows per second, while zero or a
        // negative one is a length in samples with its sign turned, so -512 prints as 512 samples.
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
        // Rounded up so that a last, partly filled chunk counts: 2500 frames in chunks of 1024
        // make 3, and no frames make 0.
        const int64_t chunks = (plan.run.frameCount + plan.chunkFrames - 1) / plan.chunkFrames;
        std::printf("chunks:        %" PRId64 " of up to %" PRId64 " frames, reading %" PRId64
                    " samples around each frame\n",
                    chunks, plan.chunkFrames, plan.margin);
        std::printf("threads:       %u (files side by side), %u analysing at once\n\n", ThreadCount(analysis),
                    WorkerCount(analysis));
    }
    // Cleared so that a value left by an earlier call is not reported as the cause. An earlier
    // printf may have failed while this flush succeeds; ferror still shows that, errno stays 0,
    // and the message falls back to EIO.
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        Complain(nullptr, std::string("cannot write to standard output: ") + std::strerror(errno ? errno : EIO));
        return kExitFileFailed;
    }
    return failed ? kExitFileFailed : kExitOk;
}

Command AddInfoCommand(CLI::App& app, AnalysisOptions& analysis) {
    // Shared because parsing fills the vector after this function has returned and the run reads
    // it later still; the returned closure keeps it alive. analysis is held by reference and must
    // outlive the command.
    auto files = std::make_shared<std::vector<std::string>>();
    CLI::App* info = app.add_subcommand(
        "info", "The file's format as read, the analysis settings that would be used, and the frame count.");
    info->add_option("FILE", *files, "Sound files")->required();
    AddAnalysisOptions(info, analysis);
    info->footer(kExitCodesHelp);
    return {info, [files, &analysis] { return RunInfo(*files, analysis); }};
}

}  // namespace morvik_cli
