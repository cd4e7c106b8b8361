// morvik pitch: a table job whose rows carry the voicing.
#include "commands/pitch.h"

#include <memory>

#include "commands/file_job.h"
#include "run/exit_codes.h"

namespace morvik_cli {

// Writes one row per analysed frame, with pitch and voicing, as CSV, TSV or JSON. RunPitch turns
// the option strings into enums and plans the outputs; a live standard input is then run by
// TryLive, other inputs by RunTables. For those, each job writes a header, formats chunks into
// text on the pool, and ends with a footer once the last row is out. AddPitchCommand declares the
// options and binds them to the run.
int RunPitch(const std::vector<std::string>& files, const AnalysisOptions& analysis, const OutputOptions& out) {
    // Left unset on purpose: each branch below either assigns it or returns, and a bad word is
    // refused before any file is looked at.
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
    // The live run takes the option's word itself rather than the enum, and gets the core pitch
    // choice through analysis. A result of 0 is a successful live run, not a reason to go on.
    if (const int live = TryLive(LiveKind::Pitch, files, analysis, grid, plan, out.unvoiced); live >= 0) return live;
    const PitchFormat pitchFormat = plan.format == "tsv"    ? PitchFormat::Tsv
                                    : plan.format == "json" ? PitchFormat::Json
                                                            : PitchFormat::Csv;
    const bool corePitch = analysis.corePitch;
    // Called once per input, possibly from several threads at the same time; capturing plain
    // values keeps the jobs from sharing any state.
    const TableJobMaker makeJob = [pitchFormat, unvoiced, corePitch] {
        TableJob job;
        job.header = [pitchFormat](FILE* f, const TrackInfo& info) { WritePitchHeader(f, pitchFormat, info); };
        // Giving format instead of rows makes RunTables format chunks on the pool and write the
        // text in frame order. It may therefore run away from the thread that drives the file and
        // should depend on its arguments alone. The out here is the chunk's text and hides the
        // OutputOptions of the same name.
        job.format = [pitchFormat](const TrackInfo& info, const ChunkResult& c, std::string& out) {
            FormatPitchRows(out, pitchFormat, info, c);
        };
        // Runs after the ordered writer has finished, so what it writes follows the last row; a
        // failed analysis skips it.
        job.footer = [pitchFormat](FILE* f) { WritePitchFooter(f, pitchFormat); };
        job.wanted = Wanted{false, true, corePitch};
        job.voicing = true;
        // RunTables copies this into the TrackInfo that the row formatter receives, which is how
        // the choice reaches each row.
        job.unvoicedFreq = unvoiced;
        return job;
    };
    return RunTables(files, analysis, grid, plan.paths, makeJob);
}

Command AddPitchCommand(CLI::App& app, AnalysisOptions& analysis) {
    // Held by shared pointer because parsing writes into it after this function has returned, and
    // the run closure reads it after that.
    auto args = std::make_shared<TableArgs>();
    CLI::App* pitch = app.add_subcommand(
        "pitch", "One row per frame: time (s) of the frame centre, cent value, frequency (Hz), note with its "
                 "cents offset (A4+03), peak level, harmonic sum, voiced (1 where the frame holds a pitched tone, "
                 "else 0) and the confidence of that decision (0..1). cent is the melody's pitch: the library's, "
                 "moved up by an octave, a twelfth or two octaves where a louder accompaniment below took it "
                 "(--core-pitch: the library's own). cent, level and harmonic are written on every frame, voiced "
                 "or not.");
    pitch->add_option("FILE", args->files, "Sound files")->required();
    pitch->add_option("-o,--output", args->out.output,
                      "Output file, - for standard output (the default for one input), or a directory (DIR/, "
                      "created if needed) that gets NAME.csv per input; several inputs need a directory, or get "
                      "NAME.pitch.csv beside them without -o. An input is never overwritten.");
    pitch->add_option("--format", args->out.format,
                      "csv, tsv or json, in any case (default: from the output's extension, else csv); an "
                      "extension that says otherwise is an error");
    pitch->add_option("--unvoiced", args->out.unvoiced,
                      "freq_hz of unvoiced frames: keep (the pitch's frequency, as on every frame), zero (0, as "
                      "trackers that write 0 for no pitch) or empty (an empty field, null in JSON, as trackers "
                      "that give NaN)")
        ->capture_default_str();
    // Unlike the output options, this one is stored in the shared analysis settings, where both
    // the live run and the table jobs find it.
    pitch->add_flag("--core-pitch", analysis.corePitch,
                    "the track without the melody rule: cent, freq_hz and note give the core's own pitch on "
                    "every frame, also where a louder accompaniment an octave, a twelfth or two octaves below "
                    "the melody took it, and the voicing reads that pitch (docs/voicing.md)");
    AddVoicingOption(pitch, analysis);
    AddLiveOption(pitch, analysis);
    AddAnalysisOptions(pitch, analysis);
    pitch->footer(kExitCodesHelp);
    return {pitch, [args, pitch, &analysis] {
        if (EmptyFormatGiven(pitch, args->out.format)) return kExitUsage;
        return RunPitch(args->files, analysis, args->out);
    }};
}

}  // namespace morvik_cli
