// Which format a table command writes and where each input's output goes,
// decided before any input is read: the format from --format or the
// output's extension (a clash is an error), standard output for "-", one
// file per input in a directory or beside the inputs, and refusals of
// outputs that would replace an input, a sound file name or each other.
#pragma once

#include <string>
#include <vector>

namespace morvik_cli {

// A format a command writes: its name for --format and the extensions that
// mean it (the first one names files).
struct OutputFormat {
    std::string name;
    std::vector<std::string> extensions;
};

struct OutputRequest {
    std::string what;                   // "pitch tracks", for messages
    std::string suffix;                 // "pitch": NAME.pitch.csv beside an input
    std::vector<OutputFormat> formats;  // the formats written, the first by default
    std::string output;                 // -o as given ("" when not given)
    std::string format;                 // --format as given ("" when not given): a name or an extension
};

struct OutputPlan {
    std::string format;              // the chosen format's name
    std::vector<std::string> paths;  // one per input; "-" is standard output
};

// Returns 0, or an exit code with a message: 2 when the command line does
// not fit (format, extension, clash with an input or another output), 1
// when the output directory cannot be created.
int PlanOutputs(const std::vector<std::string>& inputs, const OutputRequest& request, OutputPlan& plan,
                std::string& error);

// False with a message when one of outputs (standard output aside) is one of
// the inputs, compared as files (symbolic links resolved), or two outputs
// are the same file. typedOutput: -o as given ("" without it), so that the
// message speaks of what was typed.
bool CheckOutputsApart(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs,
                       const std::string& typedOutput, std::string& error);

// The lower-case extension of a path's last component ("" when it has none).
std::string Extension(const std::string& path);

bool IsDirectory(const std::string& path);

// Output path for an input when one output per input is written: dir/<stem>.<ext>
// (dir empty: beside the input, as <stem>.<suffix>.<ext>); standard input's
// stem is "stdin".
std::string OutputPathFor(const std::string& input, const std::string& dir, const std::string& suffix,
                          const std::string& ext);

}  // namespace morvik_cli
