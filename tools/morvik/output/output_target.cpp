// Output files written atomically: a temporary beside the final name
// (registered, so that an interrupted run removes it), renamed on success,
// removed on failure.
#include "output/output_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "output/temporary_files.h"
#include "run/text_escape.h"

namespace morvik_cli {

OutputTarget::~OutputTarget() { Abandon(); }

std::string OutputTarget::WriteError(int errorNumber) const {
    if (stream_ == stdout || IsStandardOutput(path_)) {
        return std::string("cannot write to standard output: ") + std::strerror(errorNumber);
    }
    return "cannot write " + DisplayName(path_) + ": " + std::strerror(errorNumber);
}

bool OutputTarget::Open(const std::string& path, std::string& error) {
    path_ = path;
    if (IsStandardOutput(path)) {
        stream_ = stdout;
        return true;
    }
    struct stat st;
    const bool exists = stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        error = "cannot write " + DisplayName(path) + ": it is a directory";
        return false;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or pipe (/dev/stdout, a FIFO) is written as it is: it
        // cannot be replaced by a rename, and must not be.
        stream_ = std::fopen(path.c_str(), "wb");
        if (!stream_) {
            error = WriteError(errno);
            return false;
        }
        return true;
    }
    std::string pattern = DirectoryOf(path) + "/." + BaseName(path) + ".XXXXXX";
    const int fd = CreateTemporary(pattern);
    if (fd < 0) {
        error = WriteError(errno);
        return false;
    }
    temporary_ = pattern;
    // mkstemp makes the file 0600; an output file gets the usual mode.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    stream_ = fdopen(fd, "wb");
    if (!stream_) {
        error = WriteError(errno);
        close(fd);
        Abandon();
        return false;
    }
    return true;
}

bool OutputTarget::CheckWrites(std::string& error) {
    if (stream_ && std::ferror(stream_)) {
        error = WriteError(errno ? errno : EIO);
        return false;
    }
    return true;
}

bool OutputTarget::Commit(std::string& error) {
    if (!stream_) return false;
    if (stream_ == stdout) {
        const bool written = std::fflush(stdout) == 0 && !std::ferror(stdout);
        if (!written) error = WriteError(errno ? errno : EIO);
        stream_ = nullptr;
        return written;
    }
    errno = 0;
    const bool written = std::fflush(stream_) == 0 && !std::ferror(stream_);
    const int writeErrno = errno ? errno : EIO;
    errno = 0;
    const bool closed = std::fclose(stream_) == 0;
    const int closeErrno = errno ? errno : EIO;
    stream_ = nullptr;
    if (!written || !closed) {
        error = WriteError(!written ? writeErrno : closeErrno);
        Abandon();
        return false;
    }
    if (temporary_.empty()) return true;  // written in place
    const bool renamed = RenameTemporary(temporary_, path_);
    if (!renamed) error = WriteError(errno);
    temporary_.clear();
    return renamed;
}

void OutputTarget::Abandon() {
    if (stream_ && stream_ != stdout) std::fclose(stream_);
    stream_ = nullptr;
    if (!temporary_.empty()) {
        RemoveTemporary(temporary_);
        temporary_.clear();
    }
}

}  // namespace morvik_cli
