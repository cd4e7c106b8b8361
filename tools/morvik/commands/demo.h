// morvik demo: writes a short melody to try the other commands on.
#pragma once

#include <string>

#include "commands/demo_melody.h"

namespace morvik_cli {

int RunDemo(const std::string& output, const DemoOptions& demo);

}  // namespace morvik_cli
