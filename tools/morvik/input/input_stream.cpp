// The copy of a stream lives in $TMPDIR (else /tmp) under a name removed at
// once: the open descriptor keeps the data, and nothing is left behind
// however the process ends.
#include "input/input_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "input/sound_file.h"
#include "output/temporary_files.h"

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

// Reads from source until head holds at least want bytes or the stream ends.
bool ReadHead(int source, std::vector<char>& head, size_t want, std::string& error) {
    std::vector<char> buffer(1 << 16);
    while (head.size() < want) {
        const ssize_t n = read(source, buffer.data(), std::min(buffer.size(), want - head.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::string("cannot read: ") + std::strerror(errno);
            return false;
        }
        if (n == 0) break;
        head.insert(head.end(), buffer.data(), buffer.data() + n);
    }
    return true;
}

// libsndfile reading the first bytes of a stream as if they were the whole
// file: false only when it recognises no format in them (a header it
// cannot finish in so few bytes is left for the real open to judge).
struct Prefix {
    const std::vector<char>* bytes;
    sf_count_t position;
};

bool RecognisedAsSound(const std::vector<char>& head) {
    // A tag of any length may come before an MPEG stream's first frame.
    if (head.size() >= 3 && std::memcmp(head.data(), "ID3", 3) == 0) return true;
    SF_VIRTUAL_IO io;
    io.get_filelen = [](void* user) { return static_cast<sf_count_t>(static_cast<Prefix*>(user)->bytes->size()); };
    io.seek = [](sf_count_t offset, int whence, void* user) {
        Prefix& p = *static_cast<Prefix*>(user);
        const sf_count_t size = static_cast<sf_count_t>(p.bytes->size());
        const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? p.position : size;
        if (offset < -base) return static_cast<sf_count_t>(-1);
        p.position = base + offset;
        return p.position;
    };
    io.read = [](void* ptr, sf_count_t count, void* user) {
        Prefix& p = *static_cast<Prefix*>(user);
        const sf_count_t size = static_cast<sf_count_t>(p.bytes->size());
        const sf_count_t n = p.position >= size ? 0 : std::min(count, size - p.position);
        if (n > 0) std::memcpy(ptr, p.bytes->data() + p.position, static_cast<size_t>(n));
        p.position += n;
        return n;
    };
    io.write = [](const void*, sf_count_t, void*) { return static_cast<sf_count_t>(0); };
    io.tell = [](void* user) { return static_cast<Prefix*>(user)->position; };
    Prefix prefix{&head, 0};
    SF_INFO info{};
    std::lock_guard<std::mutex> hold(SoundOpenLock());
    SNDFILE* probe = sf_open_virtual(&io, SFM_READ, &info, &prefix);
    if (probe) {
        sf_close(probe);
        return true;
    }
    return sf_error(nullptr) != SF_ERR_UNRECOGNISED_FORMAT;
}

// The most a stream is copied: the limit in bytes, from
// MORVIK_STREAM_COPY_LIMIT (a whole number of bytes, or with K, M or G for
// binary multiples) or else 4 GiB; 0 when the variable is no such number.
int64_t CopyLimit(std::string& shown) {
    const char* text = std::getenv("MORVIK_STREAM_COPY_LIMIT");
    int64_t limit = kStreamCopyLimit;
    if (text && *text) {
        char* end = nullptr;
        errno = 0;
        const unsigned long long value = std::strtoull(text, &end, 10);
        int shift = 0;
        if (*end == 'K' || *end == 'k') shift = 10;
        else if (*end == 'M' || *end == 'm') shift = 20;
        else if (*end == 'G' || *end == 'g') shift = 30;
        if (shift) ++end;
        if (errno || end == text || *end || *text == '-' || value > (static_cast<unsigned long long>(INT64_MAX) >> shift)) {
            return 0;
        }
        limit = static_cast<int64_t>(value << shift);
    }
    shown = limit % (int64_t{1} << 30) == 0   ? std::to_string(limit >> 30) + " GiB"
            : limit % (int64_t{1} << 20) == 0 ? std::to_string(limit >> 20) + " MiB"
            : limit % (int64_t{1} << 10) == 0 ? std::to_string(limit >> 10) + " KiB"
                                              : std::to_string(limit) + " bytes";
    return limit;
}

// Copies everything from source into a fresh unlinked temporary file and
// returns its descriptor, rewound; -1 with a message.
int CopyToTemporary(int source, const std::vector<char>& prefix, std::string& error) {
    // Nothing is copied before the first bytes show a sound file, and never
    // more than the limit: an endless stream (a device, a recorder) that is
    // not analysed live would fill the disk.
    std::string limitText;
    const int64_t limit = CopyLimit(limitText);
    if (limit <= 0) {
        error = "MORVIK_STREAM_COPY_LIMIT must be a number of bytes above 0 (4294967296, 512M or 4G)";
        return -1;
    }
    std::vector<char> head = prefix;
    if (!ReadHead(source, head, 1 << 16, error)) return -1;
    if (!RecognisedAsSound(head)) {
        error = head.empty() ? "cannot read: the stream is empty"
                             : "cannot read: the stream's first bytes are no sound file libsndfile knows";
        return -1;
    }
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/morvik-input.XXXXXX";
    const int copy = CreateTemporary(pattern);
    if (copy < 0) {
        error = "cannot keep a copy of the stream in " + pattern.substr(0, pattern.find_last_of('/')) + ": " +
                std::strerror(errno);
        return -1;
    }
    RemoveTemporary(pattern);  // the name goes, the open file stays
    if (!head.empty() && !WriteAll(copy, head.data(), head.size())) {
        error = std::string("cannot keep a copy of the stream: ") + std::strerror(errno ? errno : EIO);
        close(copy);
        return -1;
    }
    int64_t copied = static_cast<int64_t>(head.size());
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
        copied += n;
        if (copied > limit) {
            error = "cannot read: the stream is longer than " + limitText +
                    ", the most the tool copies to read a stream (MORVIK_STREAM_COPY_LIMIT); give it as a file, "
                    "or as a live 8 to 32-bit or float WAV to pitch, notes or tune";
            close(copy);
            return -1;
        }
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
