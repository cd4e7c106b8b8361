// Output files written atomically: mkstemp beside the final name, rename on
// success, unlink on failure or on SIGINT/SIGTERM/SIGHUP.
#include "output_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace morvik_cli {

namespace {

// Names the signal handler removes. Fixed-size so that the handler reads
// plain memory; a slot is cleared before its file is renamed or removed.
constexpr int kMaxTemporaries = 256;
char g_temporaries[kMaxTemporaries][4096];
volatile sig_atomic_t g_used[kMaxTemporaries];
std::mutex g_slotMutex;

int TakeSlot(const std::string& name) {
    if (name.size() >= sizeof g_temporaries[0]) return -1;
    std::lock_guard<std::mutex> lock(g_slotMutex);
    for (int i = 0; i < kMaxTemporaries; ++i) {
        if (!g_used[i]) {
            std::memcpy(g_temporaries[i], name.c_str(), name.size() + 1);
            g_used[i] = 1;
            return i;
        }
    }
    return -1;
}

void ReleaseSlot(const std::string& name) {
    std::lock_guard<std::mutex> lock(g_slotMutex);
    for (int i = 0; i < kMaxTemporaries; ++i) {
        if (g_used[i] && name == g_temporaries[i]) {
            g_used[i] = 0;
            return;
        }
    }
}

extern "C" void RemoveTemporariesAndExit(int signalNumber) {
    for (int i = 0; i < kMaxTemporaries; ++i) {
        if (g_used[i]) unlink(g_temporaries[i]);
    }
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void RemoveTemporariesOnSignals() {
    signal(SIGINT, RemoveTemporariesAndExit);
    signal(SIGTERM, RemoveTemporariesAndExit);
    signal(SIGHUP, RemoveTemporariesAndExit);
}

std::string Extension(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string OutputPathFor(const std::string& input, const std::string& dir, const std::string& suffix,
                          const std::string& ext) {
    std::string stem = BaseName(input);
    const size_t dot = stem.find_last_of('.');
    if (dot != std::string::npos && dot > 0) stem = stem.substr(0, dot);
    if (dir.empty()) {
        const std::string inputDir = DirectoryOf(input);
        return (input.find('/') == std::string::npos ? "" : inputDir + "/") + stem + "." + suffix + "." + ext;
    }
    return dir + (dir.back() == '/' ? "" : "/") + stem + "." + ext;
}

OutputTarget::~OutputTarget() { Abandon(); }

bool OutputTarget::Open(const std::string& path, std::string& error) {
    path_ = path;
    if (path.empty()) {
        stream_ = stdout;
        return true;
    }
    struct stat st;
    const bool exists = stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        error = "cannot write " + path + ": it is a directory";
        return false;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or pipe (/dev/stdout, a FIFO) is written as it is: it
        // cannot be replaced by a rename, and must not be.
        stream_ = std::fopen(path.c_str(), "wb");
        if (!stream_) {
            error = "cannot write " + path + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }
    std::string pattern = DirectoryOf(path) + "/." + BaseName(path) + ".XXXXXX";
    const int fd = mkstemp(&pattern[0]);
    if (fd < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    temporary_ = pattern;
    TakeSlot(temporary_);
    // mkstemp makes the file 0600; an output file gets the usual mode.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    stream_ = fdopen(fd, "wb");
    if (!stream_) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        close(fd);
        Abandon();
        return false;
    }
    return true;
}

bool OutputTarget::Commit(std::string& error) {
    if (!stream_) return false;
    if (stream_ == stdout) {
        stream_ = nullptr;
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            error = "cannot write to standard output";
            return false;
        }
        return true;
    }
    const bool written = std::fflush(stream_) == 0 && !std::ferror(stream_);
    const int savedErrno = errno;
    const bool closed = std::fclose(stream_) == 0;
    stream_ = nullptr;
    if (!written || !closed) {
        error = "cannot write " + path_ + ": " + std::strerror(written ? errno : savedErrno);
        Abandon();
        return false;
    }
    if (temporary_.empty()) return true;  // written in place
    // The slot is released after the rename: a signal in between then
    // unlinks a name that no longer exists, and no temporary file is left.
    const bool renamed = std::rename(temporary_.c_str(), path_.c_str()) == 0;
    if (!renamed) {
        error = "cannot write " + path_ + ": " + std::strerror(errno);
        unlink(temporary_.c_str());
    }
    ReleaseSlot(temporary_);
    temporary_.clear();
    return renamed;
}

void OutputTarget::Abandon() {
    if (stream_ && stream_ != stdout) std::fclose(stream_);
    stream_ = nullptr;
    if (!temporary_.empty()) {
        ReleaseSlot(temporary_);
        unlink(temporary_.c_str());
        temporary_.clear();
    }
}

}  // namespace morvik_cli
