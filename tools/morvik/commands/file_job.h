// What every command over sound files does with one input: open and plan
// it, analyse it chunk by chunk on the shared pool (through the voicing when
// its rows carry it), and say what went wrong under the input's name.
#pragma once

#include <string>

#include "input/sound_file.h"
#include "output/table_writers.h"
#include "run/analysis_settings.h"
#include "run/chunked_analysis.h"
#include "run/progress_bar.h"
#include "run/thread_pool.h"

namespace morvik_cli {

// "morvik: line" on stderr, above the bar when there is one.
void Complain(ProgressBar* bar, const std::string& line);

// Checks the analysis options into grid; false, said, for a usage error.
bool CheckAnalysis(const AnalysisOptions& options, GridSettings& grid);

// Files side by side: --threads, or one per core.
unsigned ThreadCount(const AnalysisOptions& options);

// Analyses running at once: --threads, but never more than the cores. Each
// running call holds its own working buffers (several megabytes), and more
// calls than cores run no faster; --threads beyond that only lets more
// files run side by side, waiting their turn for the shared chunk budget.
unsigned WorkerCount(const AnalysisOptions& options);

// One input of a command, opened and planned.
struct InputFile {
    std::string file;  // as given ("-": standard input)
    std::string name;  // as messages name it
    SoundFile sound;
    FilePlan plan;
};

// Opens and plans file into input; the notes of its header (when
// reportNotes) and any failure are said under its name. The bar, when
// given, counts its frames.
bool OpenInput(const std::string& file, const AnalysisOptions& options, const GridSettings& grid, ProgressBar* bar,
               bool reportNotes, InputFile& input);

// Analyses every frame of the input's plan on the pool, handing each chunk
// to consume in frame order; voiced: through a VoicingStream first (live:
// the companion's live rule), the frames around an excerpt read for its
// voicing and counted on the bar. False with a message.
bool AnalyseInput(ThreadPool& pool, InputFile& input, const GridSettings& grid, Wanted wanted, bool voiced,
                  bool live, const ChunkConsumer& consume, ProgressBar& bar, std::string& error);

// Once an input is analysed: how many NaN or infinite float samples it held.
void ReportNonFinite(ProgressBar* bar, const InputFile& input);

// kExitOk for a complete input; for one cut short, the warning (which
// names both lengths) and kExitFileFailed.
int ShortfallReported(ProgressBar* bar, const std::string& name, const SoundFile& sound);

// The file's name and the grid, as a plot or a page is titled.
std::string PictureTitle(const std::string& file, const GridSettings& grid, double hopSeconds);

// The track's description for the writers.
TrackInfo InfoFor(const InputFile& input, const GridSettings& grid);

}  // namespace morvik_cli
