// The tool's exit codes, as --help documents them.
#pragma once

namespace morvik_cli {

constexpr int kExitOk = 0;
constexpr int kExitFileFailed = 1;  // an input could not be read or analysed, or an output written
constexpr int kExitUsage = 2;       // the command line is wrong: unknown option, value out of range

}  // namespace morvik_cli
