// morvik pitch: a table job whose rows carry the voicing.
#include "commands/pitch.h"

#include "commands/file_job.h"
#include "run/exit_codes.h"

namespace morvik_cli {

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

}  // namespace morvik_cli
