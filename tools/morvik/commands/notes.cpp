// morvik notes: a table job that gathers each input's notes and writes
// them once the input is done.
#include "commands/notes.h"

#include <memory>

#include "commands/file_job.h"
#include "output/note_list.h"
#include "run/exit_codes.h"

namespace morvik_cli {

// Turns each input into a list of notes and writes it as CSV, TSV, JSON, labels or MIDI. RunNotes
// settles the options and output paths, tries the live route for standard input, and otherwise
// hands RunTables a maker of per-file jobs. Within a job, header starts the tracker, rows feeds it
// chunk by chunk and writes nothing, and finish closes it and writes the whole list. The three
// steps share one slot per input, found by the input's index.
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
    // Has to follow PlanTables, which fills the grid this reads.
    if (std::string error; !CheckNoteHop(grid, error)) {
        Complain(nullptr, error);
        return kExitUsage;
    }
    NoteFormat noteFormat = NoteFormat::Csv;
    if (plan.format == "tsv") noteFormat = NoteFormat::Tsv;
    else if (plan.format == "json") noteFormat = NoteFormat::Json;
    else if (plan.format == "labels") noteFormat = NoteFormat::Labels;
    else if (plan.format == "mid") noteFormat = NoteFormat::Midi;
    // Asked before TryLive, which also takes the mid format and would otherwise start the run
    // first.
    if (noteFormat == NoteFormat::Midi && RefuseBinaryOnTerminal(plan, "a MIDI file", "mid")) return kExitUsage;
    // -1 means the input does not qualify for a live run; 0 or more is the exit code of one that
    // has already happened, so 0 must return as well.
    if (const int live = TryLive(LiveKind::Notes, files, analysis, grid, plan, "keep"); live >= 0) return live;
    // The notes are written when the file is done: the list is short, and
    // a MIDI track needs its length first.
    struct PerFile {
        NoteList list;
        std::string error;
    };
    // One slot per input, made up front. Files may run on several threads at once, but each job
    // touches its own slot and the vector is not resized, so no lock is needed. RunTables joins
    // its threads before returning, so the slots outlive the jobs that refer to them.
    std::vector<std::unique_ptr<PerFile>> lists(files.size());
    for (auto& l : lists) l.reset(new PerFile);
    const TableJobMaker makeJob = [&lists, noteFormat] {
        TableJob job;
        job.header = [&lists](FILE*, const TrackInfo& info) {
            PerFile& p = *lists[info.inputIndex];
            // header cannot report failure, so the message waits in the slot until finish. A
            // non-empty error is the failure flag itself, which is why a failed Start without a
            // message still gets some text.
            if (!p.list.Start(info, p.error)) p.error = p.error.empty() ? "note tracker" : p.error;
        };
        job.rows = [&lists](FILE*, const TrackInfo& info, const ChunkResult& c) {
            PerFile& p = *lists[info.inputIndex];
            // After a failure the remaining chunks are still analysed but no longer reach the
            // tracker.
            if (p.error.empty()) p.list.Add(c, p.error);
        };
        job.finish = [&lists, noteFormat](FILE* f, const TrackInfo& info, std::string& error, std::string& remark) {
            PerFile& p = *lists[info.inputIndex];
            if (p.error.empty()) p.list.Finish(p.error);
            // Returning false makes RunTables abandon the output and say the error under the
            // input's name.
            if (!p.error.empty()) {
                error = p.error;
                return false;
            }
            WriteNotes(f, noteFormat, info, p.list.Notes());
            // RunTables says the remark once the output has been committed, so it accompanies a
            // finished file.
            if (noteFormat == NoteFormat::Midi) remark = MidiLeftOutRemark(p.list.Notes());
            return true;
        };
        job.wanted = Wanted{true, true};
        job.voicing = true;
        return job;
    };
    return RunTables(files, analysis, grid, plan.paths, makeJob);
}

Command AddNotesCommand(CLI::App& app, AnalysisOptions& analysis) {
    // Owned by the closure returned below, since the options are parsed into it after this
    // function ends.
    auto args = std::make_shared<TableArgs>();
    CLI::App* notes = app.add_subcommand(
        "notes", "The notes: one row per note with onset and offset (s), MIDI note number, name (A4), the "
                 "note's own pitch in cents (6900 = A4 at the reference) and velocity 1..127; or a MIDI file, "
                 "or an Audacity label track.");
    notes->add_option("FILE", args->files, "Sound files")->required();
    notes->add_option("-o,--output", args->out.output,
                      "Output file, - for standard output, or a directory, as for pitch: .csv, .tsv, .json, "
                      ".txt (labels) or .mid");
    notes->add_option("--format", args->out.format,
                      "csv, tsv, json, labels (start, end and note name per line, tab-separated) or mid, in any "
                      "case (default: from the output's extension, else csv)");
    AddAnalysisOptions(notes, analysis);
    AddVoicingOption(notes, analysis);
    AddLiveOption(notes, analysis);
    notes->footer(kExitCodesHelp);
    return {notes, [args, notes, &analysis] {
        if (EmptyFormatGiven(notes, args->out.format)) return kExitUsage;
        return RunNotes(args->files, analysis, args->out);
    }};
}

}  // namespace morvik_cli
