// morvik tune: a live WAV on standard input as it arrives, anything else
// read block by block, both drawn by the live display.
#include "commands/tune.h"

#include <unistd.h>

#include <vector>

#include "commands/file_job.h"
#include "input/input_stream.h"
#include "input/live_input.h"
#include "run/exit_codes.h"

namespace morvik_cli {

int RunTune(const std::string& file, const AnalysisOptions& analysis, const std::string& output) {
    GridSettings grid;
    if (!CheckAnalysis(analysis, grid)) return kExitUsage;
    if (file == "-" && StandardInputIsLive()) {
        LiveWav wav;
        std::vector<char> consumed;
        if (ReadLiveWavHeader(STDIN_FILENO, wav, consumed)) return RunLive(LiveKind::Tune, wav, analysis, grid, output, "", "keep");
        ReturnToStandardInput(std::move(consumed));
    }
    return RunTuneFile(file, analysis, grid, output);
}

}  // namespace morvik_cli
