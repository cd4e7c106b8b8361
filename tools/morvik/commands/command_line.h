// What the commands share on the command line (CLI11): the analysis options
// every command over sound files takes, the voicing options, the exit codes'
// help text, and the record each command gives main.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>

#include "run/analysis_settings.h"

namespace morvik_cli {

// A command on the command line: its subcommand, and what runs it once the
// line is parsed (the exit code).
struct Command {
    CLI::App* app = nullptr;
    std::function<int()> run;
};

// The footer of every help text.
extern const char* const kExitCodesHelp;

// The grid, hop, level window, range, threads and progress options.
void AddAnalysisOptions(CLI::App* cmd, AnalysisOptions& o);
// --voicing-threshold.
void AddVoicingOption(CLI::App* cmd, AnalysisOptions& o);
// --live.
void AddLiveOption(CLI::App* cmd, AnalysisOptions& o);

// An empty --format is a mistake, not the default: true (said) when cmd
// was given one.
bool EmptyFormatGiven(const CLI::App* cmd, const std::string& format);

}  // namespace morvik_cli
