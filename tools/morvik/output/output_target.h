// Where a command writes: standard output, or a file that appears only when
// complete (written under a temporary name beside it, then renamed).
#pragma once

#include <cstdio>
#include <string>

namespace morvik_cli {

// The name that stands for standard output, as an output path.
inline bool IsStandardOutput(const std::string& path) { return path.empty() || path == "-"; }

// The directory part of a path ("." when it has none, "/" for a file at
// the root) and its last component.
inline std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}
inline std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

class OutputTarget {
public:
    OutputTarget() = default;
    ~OutputTarget();  // abandons an uncommitted file
    OutputTarget(const OutputTarget&) = delete;
    OutputTarget& operator=(const OutputTarget&) = delete;

    // "-" (or an empty path) means standard output. False with a message
    // when the temporary file cannot be created.
    bool Open(const std::string& path, std::string& error);
    FILE* Stream() const { return stream_; }
    // False with a message once a write has failed, so that a run can stop
    // early; Commit reports it too.
    bool CheckWrites(std::string& error);
    // Flushes, closes and renames into place; false with a message when any
    // write failed. The target is abandoned then.
    bool Commit(std::string& error);
    // Removes the temporary file.
    void Abandon();
    const std::string& Path() const { return path_; }

private:
    std::string WriteError(int errorNumber) const;

    FILE* stream_ = nullptr;
    std::string path_;
    std::string temporary_;
};

}  // namespace morvik_cli
