// Output resolution. Files are compared by device and inode when they
// exist, and by their resolved path (symbolic links of the existing part
// followed, "." and ".." and doubled slashes removed) when they do not yet.
#include "output/output_plan.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>

#include "input/sound_file.h"
#include "output/output_target.h"
#include "run/exit_codes.h"
#include "run/text_escape.h"

namespace morvik_cli {

namespace {

bool MakeDirectories(const std::string& path, std::string& error);

// Every format any command writes: naming one of them for the wrong
// command is a mistake, never a name to write another format into.
const char* const kOutputFormats[] = {"csv", "tsv", "json", "npy", "npz", "png", "svg", "mid", "midi", "html", "htm"};

// tolower is undefined for negative values other than EOF, which a plain char above 0x7f can be;
// hence the cast to unsigned char.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// For messages: csv, tsv and json become "csv, tsv or json", two words get only the "or", and a
// single word stands alone.
std::string Join(const std::vector<std::string>& words) {
    std::string out;
    for (size_t i = 0; i < words.size(); ++i) {
        out += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    }
    return out;
}

std::string Dotted(const std::vector<std::string>& words) {
    std::vector<std::string> dotted;
    for (const std::string& w : words) dotted.push_back("." + w);
    return Join(dotted);
}

// The format a --format value or an extension names, or null.
const OutputFormat* FindFormat(const std::vector<OutputFormat>& formats, const std::string& word, bool byName) {
    for (const OutputFormat& f : formats) {
        // The comparison is exact, so callers pass lower case. By name, a --format value may also
        // be one of the extensions; an extension in a file name is matched against extensions
        // only. The pointer returned points into formats, which must outlive it.
        if (byName && f.name == word) return &f;
        if (std::find(f.extensions.begin(), f.extensions.end(), word) != f.extensions.end()) return &f;
    }
    return nullptr;
}

std::vector<std::string> Names(const std::vector<OutputFormat>& formats) {
    std::vector<std::string> names;
    for (const OutputFormat& f : formats) names.push_back(f.name);
    return names;
}

std::vector<std::string> Extensions(const std::vector<OutputFormat>& formats) {
    std::vector<std::string> extensions;
    // The first extension represents the format, in messages and in the names PlanOutputs makes,
    // so each format needs at least one.
    for (const OutputFormat& f : formats) extensions.push_back(f.extensions.front());
    return extensions;
}

// The path with its longest existing prefix resolved by realpath and the
// rest normalised by its words.
std::string ResolvePath(const std::string& path) {
    // Words that do not exist yet are cut from the end of head into rest, so rest is in reverse
    // order and is walked backwards below. If only /data/out exists, /data/out/new/a.csv leaves
    // "a.csv" and "new" in rest, and they are put back behind the resolved /data/out.
    std::vector<std::string> rest;
    std::string head = path;
    for (;;) {
        // Given a null buffer, realpath allocates the result, which is freed once copied.
        char* resolved = realpath(head.empty() ? "." : head.c_str(), nullptr);
        if (resolved) {
            std::string out = resolved;
            std::free(resolved);
            for (auto it = rest.rbegin(); it != rest.rend(); ++it) {
                if (it->empty() || *it == ".") continue;
                if (*it == "..") {
                    const size_t slash = out.find_last_of('/');
                    // Going up from the root stays at the root.
                    out = slash == 0 || slash == std::string::npos ? "/" : out.substr(0, slash);
                    continue;
                }
                out += (out.back() == '/' ? "" : "/") + *it;
            }
            return out;
        }
        const size_t slash = head.find_last_of('/');
        // A bare relative name such as new.csv lies in the current directory, so "." is resolved
        // next and the name appended to it.
        if (slash == std::string::npos) {
            rest.push_back(head);
            head = ".";
            continue;
        }
        if (head == "/") return path;  // "/" itself always resolves; kept for safety
        rest.push_back(head.substr(slash + 1));
        // Cutting "/new" must leave "/" and not an empty head, which would be taken for the
        // current directory.
        head = slash == 0 ? "/" : head.substr(0, slash);
    }
}

// The identity of a file as a map key. Existing files compare by device and inode alone, so hard
// links and symbolic links to one file are equal; missing ones compare by resolved path. The two
// kinds sort apart, which keeps the order consistent.
struct FileKey {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string resolved;
    bool operator<(const FileKey& o) const {
        if (exists != o.exists) return exists < o.exists;
        if (exists) return device != o.device ? device < o.device : inode < o.inode;
        return resolved < o.resolved;
    }
};

FileKey KeyOf(const std::string& path) {
    FileKey key;
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {  // follows symbolic links
        key.exists = true;
        key.device = st.st_dev;
        key.inode = st.st_ino;
    }
    // Filled in for existing files too: it plays no part in comparing them, but CheckOutputsApart
    // prints it.
    key.resolved = ResolvePath(path);
    return key;
}

// mkdir -p: every missing directory of path, from the top down.
bool MakeDirectories(const std::string& path, std::string& error) {
    // at is the start of the next word, and part the path up to that word's end. Runs of slashes
    // are skipped: "a//b" tries "a" and then "a//b".
    for (size_t at = path.find_first_not_of('/'); at != std::string::npos && at <= path.size();) {
        const size_t slash = path.find('/', at);
        const std::string part = path.substr(0, slash);
        // Another process may create the directory between the test and mkdir, so EEXIST is
        // accepted, but only if a directory is what now stands there. The mode 0777 is reduced by
        // the umask.
        if (!IsDirectory(part) && mkdir(part.c_str(), 0777) != 0 && !(errno == EEXIST && IsDirectory(part))) {
            error = "cannot create directory " + DisplayName(part) + ": " + std::strerror(errno);
            return false;
        }
        if (slash == std::string::npos) break;
        at = path.find_first_not_of('/', slash);
    }
    return true;
}

}  // namespace

// Only the last dot counts, and the result is in lower case without it, ready for FindFormat:
// take.1.WAV gives "wav".
std::string Extension(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == path.size() ||
        dot == (slash == std::string::npos ? 0 : slash + 1)) {
        return "";  // no dot, a dot in a directory name, a trailing dot, or a hidden file's leading dot
    }
    return Lower(path.substr(dot + 1));
}

// Follows symbolic links; a path that cannot be examined counts as no directory.
bool IsDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// With suffix notes and extension csv, rec/a.wav becomes rec/a.notes.csv without a directory and
// out/a.csv with the directory out. The suffix is used only when the output may lie beside its
// input.
std::string OutputPathFor(const std::string& input, const std::string& dir, const std::string& suffix,
                          const std::string& ext) {
    std::string stem = input == "-" ? "stdin" : BaseName(input);
    const size_t dot = stem.find_last_of('.');
    // A leading dot is part of the name, so ".wav" keeps its whole name as stem. Names that would
    // denote a directory are replaced on the next line.
    if (dot != std::string::npos && dot > 0) stem = stem.substr(0, dot);
    if (stem.empty() || stem == "." || stem == "..") stem = "output";
    if (dir.empty()) {
        const bool besideInput = input != "-" && input.find('/') != std::string::npos;
        return (besideInput ? DirectoryOf(input) + "/" : "") + stem + "." + suffix + "." + ext;
    }
    return dir + (dir.back() == '/' ? "" : "/") + stem + "." + ext;
}

// Outputs are matched to inputs by index for the messages, so outputs[i] has to belong to
// inputs[i]. All inputs are registered first, so that every output is checked against all of them
// and not just its own.
bool CheckOutputsApart(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs,
                       const std::string& typedOutput, std::string& error) {
    std::map<FileKey, size_t> inputKeys;
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (inputs[i] == "-") continue;
        const FileKey key = KeyOf(inputs[i]);
        // A missing input has no contents to overwrite. For a file named twice, emplace keeps the
        // first index.
        if (key.exists) inputKeys.emplace(key, i);
    }
    std::map<FileKey, size_t> outputKeys;
    for (size_t i = 0; i < outputs.size(); ++i) {
        if (outputs[i] == "-" || outputs[i].empty()) continue;
        const FileKey key = KeyOf(outputs[i]);
        const auto input = inputKeys.find(key);
        if (input != inputKeys.end()) {
            // Said in the words the user typed: -o FILE, -o DIR, or no -o.
            const std::string same = "the input " + DisplayName(inputs[input->second]) +
                                     " (the same file); an input is never overwritten";
            // An output equal to the typed path was named directly; otherwise a typed directory or
            // the default naming led to it, and the message says which.
            if (outputs[i] == typedOutput) {
                error = "-o " + DisplayName(outputs[i]) + ": this is " + same;
            } else if (!typedOutput.empty()) {
                error = "-o " + DisplayName(typedOutput) + ": " + DisplayName(outputs[i]) + " would be " + same;
            } else {
                error = "the output of " + DisplayName(inputs[i]) + ", " + DisplayName(outputs[i]) + ", would be " +
                        same + "; give -o";
            }
            return false;
        }
        // emplace refuses a key already present: a/x.wav and b/x.wav, both sent to the directory
        // out, would share out/x.csv.
        const auto [other, fresh] = outputKeys.emplace(key, i);
        if (!fresh) {
            // Another -o DIR would give them the same names again.
            error = DisplayName(inputs[other->second]) + " and " + DisplayName(inputs[i]) +
                    " would both be written to " + DisplayName(key.resolved) + "; rename one";
            return false;
        }
    }
    return true;
}

// Settles the format, then the kind of destination, then one path per input, and checks these for
// clashes. Directories are made last, so a refused request leaves nothing on disk. Request
// mistakes return kExitUsage; only a failed mkdir returns kExitFileFailed. On failure the plan may
// already hold paths and is not to be used.
int PlanOutputs(const std::vector<std::string>& inputs, const OutputRequest& request, OutputPlan& plan,
                std::string& error) {
    plan = OutputPlan{};
    const std::string& output = request.output;
    const OutputFormat* given = nullptr;
    if (!request.format.empty()) {
        given = FindFormat(request.formats, Lower(request.format), true);
        if (!given) {
            error = "--format " + request.format + ": " + request.what + " are written as " +
                    Join(Names(request.formats));
            return kExitUsage;
        }
    }
    if (std::count(inputs.begin(), inputs.end(), std::string("-")) > 1) {
        error = "standard input (-) can be read only once";
        return kExitUsage;
    }
    // The first format is the default, so request.formats must not be empty. An extension typed
    // with -o can still replace it below.
    const OutputFormat* chosen = given ? given : &request.formats.front();

    const bool several = inputs.size() > 1;
    const bool toStdout = output == "-";
    // A trailing slash declares a directory even if none exists yet; without it, only an existing
    // directory counts.
    const bool directory = !output.empty() && !toStdout && (output.back() == '/' || IsDirectory(output));
    if (toStdout && several) {
        error = "-o - (standard output) takes one input; give -o DIR for several";
        return kExitUsage;
    }
    // With several inputs, an existing path that is no directory is refused, and so is a new name
    // like out.csv. A new name without an extension, like out, passes and becomes a directory at
    // the end.
    if (several && !output.empty() && !directory) {
        struct stat st;
        if (stat(output.c_str(), &st) == 0) {
            error = "-o " + DisplayName(output) + ": with several inputs -o must name a directory";
            return kExitUsage;
        }
        if (!Extension(output).empty()) {
            error = "-o " + DisplayName(output) + ": with several inputs -o names a directory, and ." +
                    Extension(output) + " is a file extension (write " + DisplayName(output) +
                    "/ for a directory of that name)";
            return kExitUsage;
        }
    }
    if (!several && !output.empty() && !toStdout && !directory) {
        // One named output file: its extension must fit the format.
        const std::string ext = Extension(output);
        const std::string rule = request.what + " are written as " + Dotted(Extensions(request.formats));
        // Tested before the formats, so even an explicit --format does not let -o take.wav
        // through.
        if (IsSoundExtension(ext)) {
            error = "-o " + DisplayName(output) + ": ." + ext + " is a sound file's extension; " + rule;
            return kExitUsage;
        }
        const OutputFormat* named = FindFormat(request.formats, ext, false);
        const bool otherFormat = !named && std::find(std::begin(kOutputFormats), std::end(kOutputFormats), ext) !=
                                               std::end(kOutputFormats);
        // An extension from another command's formats is refused even with --format, while an
        // unknown one such as .txt passes if --format settles the contents. A name with no
        // extension passes and gets the chosen format.
        if (otherFormat || (!ext.empty() && !named && !given)) {
            error = "-o " + DisplayName(output) + ": " + rule + (otherFormat ? "" : " (or give --format)");
            return kExitUsage;
        }
        // Both pointers point into request.formats, so comparing them compares the formats.
        if (named && given && given != named) {
            error = "--format " + request.format + " and -o " + DisplayName(output) + " disagree; give one of them";
            return kExitUsage;
        }
        if (named) chosen = named;
        plan.paths.push_back(output);
    } else if (output.empty() && !several) {
        // One input and no -o: the result goes to standard output.
        plan.paths.push_back("-");
    } else if (toStdout) {
        plan.paths.push_back("-");
    } else {
        // Reached with a directory or with several inputs. If output is empty, OutputPathFor puts
        // each result beside its input.
        for (const std::string& input : inputs) {
            plan.paths.push_back(OutputPathFor(input, output, request.suffix, chosen->extensions.front()));
        }
    }
    plan.format = chosen->name;
    if (!CheckOutputsApart(inputs, plan.paths, toStdout ? "" : output, error)) return kExitUsage;
    // The second half covers a new directory typed without a trailing slash, which the flag above
    // cannot recognise.
    const bool intoDirectory = directory || (several && !output.empty());
    if (intoDirectory && !MakeDirectories(output, error)) return kExitFileFailed;
    return kExitOk;
}

}  // namespace morvik_cli
