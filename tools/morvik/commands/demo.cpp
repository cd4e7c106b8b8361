// morvik demo: the demo melody written to a new sound file.
#include "commands/demo.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "commands/file_job.h"
#include "output/output_plan.h"
#include "run/exit_codes.h"
#include "run/text_escape.h"

namespace morvik_cli {

// Registers the demo command and runs it: AddDemoCommand binds the options to a shared argument
// block, and its callback passes that block to RunDemo. RunDemo refuses an unknown extension or an
// existing output before WriteDemo does any synthesis, then prints the path and the notes. Its
// exit code separates a wrong command line from a file or standard output that could not be
// written.
int RunDemo(const std::string& output, const DemoOptions& demo) {
    std::string error;
    const std::string ext = Extension(output);
    if (ext != "wav" && ext != "aif" && ext != "aiff" && ext != "flac" && ext != "ogg" && ext != "oga") {
        Complain(nullptr, DisplayName(output) + ": a demo is written as .wav, .aif, .aiff, .flac or .ogg");
        return kExitUsage;
    }
    // The one command whose file argument is written: an existing file
    // (a recording, most likely) is kept unless --force says otherwise.
    struct stat existing;
    // lstat looks at the name itself, so a symbolic link counts as existing even when its target
    // is gone.
    if (!demo.force && lstat(output.c_str(), &existing) == 0) {
        Complain(nullptr, DisplayName(output) + ": the file exists; give --force to replace it");
        return kExitUsage;
    }
    if (!WriteDemo(output, demo, error)) {
        Complain(nullptr, error);
        // WriteDemo starts its option messages with the option's name, so "--rate 500: ..." gives
        // the usage code and "cannot write ..." the file code. Rewording those messages changes
        // the exit code.
        return error.compare(0, 2, "--") == 0 ? kExitUsage : kExitFileFailed;
    }
    std::printf("wrote %s: %s\n", DisplayName(output).c_str(), DemoMelodyText().c_str());
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        Complain(nullptr, std::string("cannot write to standard output: ") + std::strerror(errno ? errno : EIO));
        return kExitFileFailed;
    }
    return kExitOk;
}

namespace {

struct DemoArgs {
    std::string output;
    DemoOptions demo;
};

}  // namespace

Command AddDemoCommand(CLI::App& app) {
    // CLI11 fills these fields when it parses, after this function has returned; the callback's
    // copy of the pointer keeps them alive.
    auto args = std::make_shared<DemoArgs>();
    CLI::App* demoCmd = app.add_subcommand(
        "demo", "Writes the built-in example: a short melody of harmonic tones with vibrato and a rest.");
    demoCmd->add_option("OUT", args->output, "Sound file to write: .wav, .aif, .aiff, .flac or .ogg")->required();
    demoCmd->add_option("--rate", args->demo.sampleRate, "Sample rate in Hz")->capture_default_str();
    demoCmd->add_option("--channels", args->demo.channels,
                        "1 to 8: the melody, an octave lower on channel 2, a quiet 220 Hz drone on the rest")
        ->capture_default_str();
    demoCmd->add_option("--bits", args->demo.sampleFormat, "Samples: 8, 16, 24, 32 or float (Ogg is always Vorbis)")
        ->capture_default_str();
    demoCmd->add_flag("--force", args->demo.force, "Replace OUT if it exists (without it an existing file is refused)");
    demoCmd->footer(kExitCodesHelp);
    return {demoCmd, [args] { return RunDemo(args->output, args->demo); }};
}

}  // namespace morvik_cli
