// Where a command writes: standard output, or a file that appears only when
// complete (written under a temporary name beside it, then renamed).
#pragma once

#include <cstdio>
#include <string>

namespace morvik_cli {

class OutputTarget {
public:
    OutputTarget() = default;
    ~OutputTarget();  // abandons an uncommitted file
    OutputTarget(const OutputTarget&) = delete;
    OutputTarget& operator=(const OutputTarget&) = delete;

    // An empty path means standard output. False with a message when the
    // temporary file cannot be created.
    bool Open(const std::string& path, std::string& error);
    FILE* Stream() const { return stream_; }
    // Flushes, closes and renames into place; false with a message when any
    // write failed. The target is abandoned then.
    bool Commit(std::string& error);
    // Removes the temporary file.
    void Abandon();
    const std::string& Path() const { return path_; }

private:
    FILE* stream_ = nullptr;
    std::string path_;
    std::string temporary_;
};

// Temporary files still open are removed when the process is interrupted.
void RemoveTemporariesOnSignals();

// Output path for input when one output per input is written: dir/<stem>.<ext>
// (dir empty: beside the input, as <stem>.<suffix>.<ext>).
std::string OutputPathFor(const std::string& input, const std::string& dir, const std::string& suffix,
                          const std::string& ext);

bool IsDirectory(const std::string& path);

// The lower-case extension of a path's last component ("" when it has none).
std::string Extension(const std::string& path);

}  // namespace morvik_cli
