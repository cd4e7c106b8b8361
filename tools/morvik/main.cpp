// The morvik command line (CLI11): the commands, each of which adds its own
// options and help text (commands/), and the mapping of parse errors to the
// documented exit codes.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "commands/command_line.h"
#include "commands/demo.h"
#include "commands/info.h"
#include "commands/notes.h"
#include "commands/pitch.h"
#include "commands/plot.h"
#include "commands/spectrum.h"
#include "commands/tune.h"
#include "commands/view.h"
#include "morvik.h"
#include "output/temporary_files.h"
#include "run/exit_codes.h"
#include "run/tool_defaults.h"
#include "run/tool_version.h"

using namespace morvik_cli;

namespace {

// The first argument CLI11 could not place that looks like an option, or
// "": CLI11 reports a missing file or subcommand before it, which hides the
// real mistake (an unknown option, or a file name starting with "-").
std::string UnknownOption(const CLI::App& app) {
    for (const std::string& arg : app.remaining(true)) {
        // "--" only ends the options: what is missing then is an argument.
        if (arg.size() > 1 && arg[0] == '-' && arg != "--") return arg;
    }
    return "";
}

// Help and version go to standard output: a failed write (a full disk, a
// closed pipe) is an error like any other output's.
// errno is cleared before the text is written.
int HelpWritten(int code) {
    std::cout.flush();
    if (std::cout.fail() || std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "morvik: cannot write to standard output: %s\n", std::strerror(errno ? errno : EIO));
        return kExitFileFailed;
    }
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread starts: interrupts are taken by one watcher thread,
    // which removes unfinished output files.
    WatchSignalsForTemporaries();
    const std::string version =
        std::string("morvik ") + kToolVersion + " (library version " + std::to_string(MK_GetDllVer()) + ")";
    CLI::App app{"morvik " + std::string(kToolVersion) +
                 ": pitch tracks, semitone spectra and plots of sound files (WAV, AIFF, FLAC, Ogg and what "
                 "else libsndfile reads; - reads standard input).",
                 "morvik"};
    app.footer(kExitCodesHelp);
    app.require_subcommand(1);
    app.set_version_flag("--version", version);

    AnalysisOptions analysis = DefaultAnalysisOptions();
    const Command commands[] = {AddPitchCommand(app, analysis), AddSpectrumCommand(app, analysis),
                                AddNotesCommand(app, analysis), AddTuneCommand(app, analysis),
                                AddPlotCommand(app, analysis),  AddViewCommand(app, analysis),
                                AddInfoCommand(app, analysis),  AddDemoCommand(app)};

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        errno = 0;
        return HelpWritten(app.exit(e));
    } catch (const CLI::CallForAllHelp& e) {
        errno = 0;
        return HelpWritten(app.exit(e));
    } catch (const CLI::CallForVersion& e) {
        errno = 0;
        return HelpWritten(app.exit(e));
    } catch (const CLI::ParseError& e) {
        std::string unknown = UnknownOption(app);
        std::string message = e.what();
        const std::vector<std::string> words = app.remaining(false);
        if (unknown.empty() && app.get_subcommands().empty() && !words.empty()) {
            message = "unknown command " + words.front() + ": give pitch, spectrum, notes, tune, plot, view, info or demo";
        } else if (!unknown.empty()) {
            message = "unknown option " + unknown;
            if (unknown.compare(0, 2, "--") != 0) message += " (a file whose name starts with - goes after --)";
        } else if (const std::string raw = "Could not convert: "; message.compare(0, raw.size(), raw) == 0) {
            // "Could not convert: --threads = 1e99": the value as typed.
            const std::string rest = message.substr(raw.size());
            const size_t equals = rest.find(" = ");
            if (equals != std::string::npos) {
                const std::string option = rest.substr(0, equals);
                message = option + " " + rest.substr(equals + 3) + ": not a number " + option + " takes";
            }
        }
        std::fprintf(stderr, "morvik: %s (see morvik --help)\n", message.c_str());
        return kExitUsage;
    }

    for (const Command& command : commands) {
        if (*command.app) return command.run();
    }
    return kExitUsage;
}
