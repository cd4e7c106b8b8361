// morvik view: one file's analysis and sound as a page to open in a browser.
#pragma once

#include <string>

#include "commands/command_line.h"
#include "run/analysis_settings.h"

namespace morvik_cli {

struct ViewOptions {
    std::string output;    // -o: the page, NAME.html
    bool noAudio = false;  // --no-audio: the page without the sound
    double dbRange = 60.0;  // --db-range: the colour scale's span at first
};

int RunView(const std::string& file, const AnalysisOptions& analysis, const ViewOptions& view);

// The view command: its options and help, and its run.
Command AddViewCommand(CLI::App& app, AnalysisOptions& analysis);

}  // namespace morvik_cli
