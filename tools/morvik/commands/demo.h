// morvik demo: writes a short melody to try the other commands on.
#pragma once

#include <string>

#include "commands/command_line.h"
#include "commands/demo_melody.h"

namespace morvik_cli {

int RunDemo(const std::string& output, const DemoOptions& demo);

// The demo command: its options and help, and its run.
Command AddDemoCommand(CLI::App& app);

}  // namespace morvik_cli
