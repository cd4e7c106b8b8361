// The copy of a stream lives in $TMPDIR (else /tmp) under a name removed at
// once: the open descriptor keeps the data, and nothing is left behind
// however the process ends.
#include "input_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "temporary_files.h"

namespace morvik_cli {

namespace {

// What ReturnToStandardInput gave back (the tool reads standard input once).
std::vector<char>& ReturnedBytes() {
    static std::vector<char> bytes;
    return bytes;
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Copies everything from source into a fresh unlinked temporary file and
// returns its descriptor, rewound; -1 with a message.
int CopyToTemporary(int source, const std::vector<char>& prefix, std::string& error) {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/morvik-input.XXXXXX";
    const int copy = CreateTemporary(pattern);
    if (copy < 0) {
        error = "cannot keep a copy of the stream in " + pattern.substr(0, pattern.find_last_of('/')) + ": " +
                std::strerror(errno);
        return -1;
    }
    RemoveTemporary(pattern);  // the name goes, the open file stays
    if (!prefix.empty() && !WriteAll(copy, prefix.data(), prefix.size())) {
        error = std::string("cannot keep a copy of the stream: ") + std::strerror(errno ? errno : EIO);
        close(copy);
        return -1;
    }
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = read(source, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::string("cannot read: ") + std::strerror(errno);
            close(copy);
            return -1;
        }
        if (n == 0) break;
        if (!WriteAll(copy, buffer.data(), static_cast<size_t>(n))) {
            error = std::string("cannot keep a copy of the stream: ") + std::strerror(errno ? errno : EIO);
            close(copy);
            return -1;
        }
    }
    if (lseek(copy, 0, SEEK_SET) != 0) {
        error = std::string("cannot read the copy of the stream: ") + std::strerror(errno);
        close(copy);
        return -1;
    }
    return copy;
}

}  // namespace

void ReturnToStandardInput(std::vector<char> bytes) { ReturnedBytes() = std::move(bytes); }

int OpenInputDescriptor(const std::string& path, std::string& error) {
    const bool standardInput = path == "-";
    const int fd = standardInput ? dup(STDIN_FILENO) : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::string("cannot read: ") + std::strerror(errno);
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        error = std::string("cannot read: ") + std::strerror(errno);
        close(fd);
        return -1;
    }
    if (S_ISDIR(st.st_mode)) {
        error = "cannot read: it is a directory";
        close(fd);
        return -1;
    }
    std::vector<char> prefix;
    if (standardInput) prefix.swap(ReturnedBytes());
    if (prefix.empty() && S_ISREG(st.st_mode) && lseek(fd, 0, SEEK_CUR) >= 0) return fd;
    const int copy = CopyToTemporary(fd, prefix, error);
    close(fd);
    return copy;
}

}  // namespace morvik_cli
