// What the table commands (pitch, spectrum, notes) share: per input, open,
// plan, write a header, stream rows, finish, commit; several files side by
// side, and one failing file does not stop the others.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "input/live_input.h"
#include "output/output_plan.h"
#include "output/table_writers.h"
#include "run/analysis_settings.h"
#include "run/chunked_analysis.h"

namespace morvik_cli {

struct OutputOptions {
    std::string output;  // -o: a file, a directory, "-" (standard output), or empty
    std::string format;  // --format, or empty for the default / the output's extension
    std::string unvoiced = "keep";  // pitch: freq_hz of unvoiced frames, "keep", "zero" or "empty"
};

// What a table command takes on the command line.
struct TableArgs {
    std::vector<std::string> files;
    OutputOptions out;
};

// A table command's writer of one input. A job is made for each input, so
// that a writer may keep state of its own.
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

// Checks the options, then the outputs; 0 or the exit code (reported).
int PlanTables(const std::vector<std::string>& files, const AnalysisOptions& analysis, const OutputRequest& request,
               GridSettings& grid, OutputPlan& plan);

// Runs a job made by makeJob for every input, its output to paths[i]; the
// exit code.
int RunTables(const std::vector<std::string>& files, const AnalysisOptions& options, const GridSettings& grid,
              const std::vector<std::string>& paths, const TableJobMaker& makeJob);

// A live WAV stream on standard input ("-" alone, read from its start, in a
// format written row by row, or the notes' JSON and MIDI, written at the
// end) is analysed as it arrives; -1 when the ordinary path takes it (the
// header bytes looked at are given back).
int TryLive(LiveKind kind, const std::vector<std::string>& files, const AnalysisOptions& analysis,
            const GridSettings& grid, const OutputPlan& plan, const std::string& unvoiced);

// Binary formats go to a file or a pipe, never to a terminal: true (said)
// when the output is a terminal.
bool RefuseBinaryOnTerminal(const OutputPlan& plan, const std::string& what, const std::string& ext);

}  // namespace morvik_cli
