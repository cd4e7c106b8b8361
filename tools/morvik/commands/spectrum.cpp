// morvik spectrum: a table job of whole spectra (CSV, or NumPy's .npy and
// .npz, written by one SpectrumWriter per input).
#include "commands/spectrum.h"

#include <memory>

#include "commands/file_job.h"
#include "output/spectrum_writers.h"
#include "run/exit_codes.h"

namespace morvik_cli {

// Writes the whole spectrum of each frame, as CSV text or as a NumPy array or archive. RunSpectrum
// plans the outputs and gives RunTables a maker of jobs; each job checks that the format can hold
// the input, starts a writer on the opened stream, formats chunks on the pool and passes the bytes
// to that writer in frame order. There is no voicing and no live route.
int RunSpectrum(const std::vector<std::string>& files, const AnalysisOptions& analysis, const OutputOptions& out) {
    GridSettings grid;
    OutputPlan plan;
    const OutputRequest request{
        "spectra", "spectrum", {{"csv", {"csv"}}, {"npy", {"npy"}}, {"npz", {"npz"}}}, out.output, out.format};
    if (const int code = PlanTables(files, analysis, request, grid, plan)) return code;
    const SpectrumFormat format = plan.format == "npy"   ? SpectrumFormat::Npy
                                  : plan.format == "npz" ? SpectrumFormat::Npz
                                                         : SpectrumFormat::Csv;
    // CSV is text and may go to a terminal; the other two are refused there before any input is
    // opened.
    if (format != SpectrumFormat::Csv && RefuseBinaryOnTerminal(plan, "an ." + plan.format + " file", plan.format)) {
        return kExitUsage;
    }
    const TableJobMaker makeJob = [format] {
        // The writer needs the stream, which exists only when header runs, so the closures share
        // an empty slot that header fills. The outer pointer is shared because std::function needs
        // copyable closures. Each job makes its own slot, so files running side by side do not
        // mix.
        auto writer = std::make_shared<std::unique_ptr<SpectrumWriter>>();
        TableJob job;
        // Asked before the output is opened, so an input that does not fit leaves the output
        // untouched.
        job.fits = [format](const TrackInfo& info, std::string& error) {
            return SpectrumWriter::Fits(format, info, error);
        };
        job.header = [format, writer](FILE* f, const TrackInfo& info) {
            *writer = std::make_unique<SpectrumWriter>(format, info, f);
            (*writer)->Begin();
        };
        // Uses no writer state, since it runs on pool threads; the writer itself is reached
        // through header, put and footer.
        job.format = [format](const TrackInfo& info, const ChunkResult& c, std::string& out) {
            SpectrumWriter::FormatRows(format, info, c, out);
        };
        job.put = [writer](FILE*, const std::string& bytes) { (*writer)->PutRows(bytes); };
        // Skipped when the analysis fails, as the output is then abandoned.
        job.footer = [writer](FILE*) { (*writer)->Finish(); };
        job.wanted = Wanted{true, false};
        return job;
    };
    return RunTables(files, analysis, grid, plan.paths, makeJob);
}

Command AddSpectrumCommand(CLI::App& app, AnalysisOptions& analysis) {
    // Kept alive by the closure below, because parsing fills it after this function has returned.
    auto args = std::make_shared<TableArgs>();
    CLI::App* spectrum = app.add_subcommand(
        "spectrum", "The semitone spectrum of every frame: CSV with a row per frame and a column per bin (the "
                    "bin's note number in the header), a NumPy .npy array of uint16, shape (frames, bins), or an "
                    ".npz archive of that array (spectrum) with times (s) and bin_notes.");
    spectrum->add_option("FILE", args->files, "Sound files")->required();
    spectrum->add_option("-o,--output", args->out.output,
                         "Output file, - for standard output, or a directory, as for pitch");
    spectrum->add_option("--format", args->out.format,
                         "csv, npy or npz, in any case (default: from the output's extension, else csv); npz "
                         "holds the arrays spectrum, times (s) and bin_notes");
    AddAnalysisOptions(spectrum, analysis);
    spectrum->footer(kExitCodesHelp);
    return {spectrum, [args, spectrum, &analysis] {
        if (EmptyFormatGiven(spectrum, args->out.format)) return kExitUsage;
        return RunSpectrum(args->files, analysis, args->out);
    }};
}

}  // namespace morvik_cli
