// Opening sound files, choosing how their samples reach the library, and
// reading them in order without seeking, so that every format libsndfile
// decodes (compressed and streamed ones too) is read the same way.
#include "input/sound_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>

#include "input/input_stream.h"
#include "input/sound_header.h"
#include "morvik_track.h"

namespace morvik_cli {

namespace {

const char* SubtypeWords(int subtype) {
    switch (subtype) {
        case SF_FORMAT_PCM_S8: return "8-bit signed PCM";
        case SF_FORMAT_PCM_U8: return "8-bit unsigned PCM";
        case SF_FORMAT_PCM_16: return "16-bit PCM";
        case SF_FORMAT_PCM_24: return "24-bit PCM";
        case SF_FORMAT_PCM_32: return "32-bit PCM";
        case SF_FORMAT_FLOAT: return "32-bit float";
        case SF_FORMAT_DOUBLE: return "64-bit float";
        case SF_FORMAT_ULAW: return "u-law";
        case SF_FORMAT_ALAW: return "A-law";
        case SF_FORMAT_VORBIS: return "Vorbis";
        case SF_FORMAT_OPUS: return "Opus";
        default: return nullptr;
    }
}

std::string FormatName(int format, int command) {
    SF_FORMAT_INFO fi{};
    fi.format = format;
    if (sf_command(nullptr, command, &fi, sizeof fi) == 0 && fi.name) return fi.name;
    return "format 0x" + std::to_string(format);
}

}  // namespace

// A WAV whose data size is 0 (a recorder's placeholder, never filled in)
// reads to its end: libsndfile sees 0xffffffff there instead, which it
// takes as "to the end of the file".
struct PatchedInput {
    int fd = -1;
    int64_t position = 0;
    int64_t patchAt = 0;
    uint8_t patch[4] = {0xff, 0xff, 0xff, 0xff};
};

namespace {

sf_count_t PatchedLength(void* user) {
    struct stat st;
    return fstat(static_cast<PatchedInput*>(user)->fd, &st) == 0 ? st.st_size : -1;
}

sf_count_t PatchedSeek(sf_count_t offset, int whence, void* user) {
    PatchedInput& in = *static_cast<PatchedInput*>(user);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? in.position : PatchedLength(user);
    if (base < 0 || offset < -base) return -1;
    in.position = base + offset;
    return in.position;
}

sf_count_t PatchedRead(void* ptr, sf_count_t count, void* user) {
    PatchedInput& in = *static_cast<PatchedInput*>(user);
    ssize_t got;
    do {
        got = pread(in.fd, ptr, static_cast<size_t>(count), in.position);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return 0;
    auto* bytes = static_cast<uint8_t*>(ptr);
    for (int k = 0; k < 4; ++k) {
        const int64_t at = in.patchAt + k - in.position;
        if (at >= 0 && at < got) bytes[at] = in.patch[k];
    }
    in.position += got;
    return got;
}

sf_count_t PatchedWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t PatchedTell(void* user) { return static_cast<PatchedInput*>(user)->position; }

// Bytes of one sample of a plain PCM or float subtype, 0 for others.
int SampleBytes(int subtype) {
    switch (subtype) {
        case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: case SF_FORMAT_ULAW: case SF_FORMAT_ALAW: return 1;
        case SF_FORMAT_PCM_16: return 2;
        case SF_FORMAT_PCM_24: return 3;
        case SF_FORMAT_PCM_32: case SF_FORMAT_FLOAT: return 4;
        case SF_FORMAT_DOUBLE: return 8;
        default: return 0;
    }
}

}  // namespace

SoundFile::~SoundFile() {
    if (handle) sf_close(handle);  // closes descriptor too, unless it is patched
    if (patched) {
        close(patched->fd);
        delete patched;
    }
}

std::mutex& SoundOpenLock() {
    static std::mutex* lock = new std::mutex;  // never destroyed: threads may open at exit
    return *lock;
}

std::string ShortfallWarning(const SoundFile& sound) {
    if (sound.headerFrames <= 0) return "";
    struct stat st;
    const bool stream = sound.path == "-" || stat(sound.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode);
    return std::string(stream ? "the stream" : "the file") + " ends after " + std::to_string(sound.info.frames) +
           " of the " + std::to_string(sound.headerFrames) +
           " sample frames its header gives: analysed as far as it goes";
}

bool IsSoundExtension(const std::string& ext) {
    if (ext.empty()) return false;
    // Containers libsndfile may not list, or lists under another name.
    static const char* const kCommon[] = {"wav",  "wave", "aif", "aiff", "aifc", "flac", "ogg", "oga", "opus",
                                          "mp1",  "mp2",  "mp3", "m4a",  "aac",  "wma",  "au",  "snd", "caf",
                                          "w64",  "rf64", "voc", "sd2",  "mka",  "webm", "ape", "wv",  "mpc"};
    for (const char* e : kCommon) {
        if (ext == e) return true;
    }
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO fi{};
        fi.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &fi, sizeof fi) == 0 && fi.extension && ext == fi.extension) {
            return true;
        }
    }
    return false;
}

std::string DescribeFormat(const SF_INFO& info) {
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    const char* words = SubtypeWords(subtype);
    return FormatName(info.format & SF_FORMAT_TYPEMASK, SFC_GET_FORMAT_INFO) + ", " +
           (words ? std::string(words) : FormatName(subtype, SFC_GET_FORMAT_INFO));
}

int64_t BytesPerFrame(const SampleLayout& layout) {
    return static_cast<int64_t>(layout.bitsPerSample / 8) * layout.channels;
}

bool OpenSound(const std::string& path, ChannelChoice choice, bool channelGiven, SoundFile& sound,
               std::string& error) {
    sound.path = path;
    const int descriptor = OpenInputDescriptor(path, error);
    if (descriptor < 0) return false;
    // The sample chunk of a WAV or AIFF, to compare its size with the file's
    // (the descriptor is a file or the copy of a stream: it can be read at
    // any offset without moving).
    std::vector<uint8_t> head(1 << 16);
    const ssize_t headBytes = pread(descriptor, head.data(), head.size(), 0);
    const DataChunk chunk = FindDataChunk(head.data(), headBytes > 0 ? static_cast<size_t>(headBytes) : 0);
    struct stat st;
    const int64_t fileBytes = fstat(descriptor, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
    std::string why;
    {
        // The reason for a failed open is libsndfile's one process-wide error,
        // which an open on another thread would overwrite: files opened in
        // parallel take turns, and the reason is read before the next open.
        std::lock_guard<std::mutex> hold(SoundOpenLock());
        if (chunk.found && chunk.wav && chunk.headerSize == 0 && fileBytes > chunk.samplesAt) {
            sound.patched = new PatchedInput;
            sound.patched->fd = descriptor;
            sound.patched->patchAt = chunk.sizeAt;
            static SF_VIRTUAL_IO io = {PatchedLength, PatchedSeek, PatchedRead, PatchedWrite, PatchedTell};
            sound.handle = sf_open_virtual(&io, SFM_READ, &sound.info, sound.patched);
        } else {
            // libsndfile owns the descriptor from here: sf_close closes it, and a
            // failed open has closed it already (libsndfile 1.2 does so even when
            // told not to, so it is never closed here a second time, which could
            // close a descriptor another thread has just opened).
            sound.handle = sf_open_fd(descriptor, SFM_READ, &sound.info, SF_TRUE);
        }
        if (!sound.handle) why = sf_strerror(nullptr);
    }
    if (sound.handle) sound.descriptor = descriptor;
    if (!sound.handle) {
        // libsndfile says "System error : No such file or directory." and the like.
        if (!why.empty() && why.back() == '.') why.pop_back();
        for (const char* prefix : {"System error : ", "Internal error : ", "Error : "}) {
            const size_t length = std::strlen(prefix);
            if (why.compare(0, length, prefix) == 0) why = why.substr(length);
        }
        // What libsndfile calls an incomplete SF_INFO is a header whose rate,
        // channel count or length is impossible (a rate of 0 Hz, most often).
        if (why.find("SF_INFO") != std::string::npos) {
            why = "the header is damaged: it gives no valid sample rate (0 Hz?), channel count or length";
        }
        error = "cannot read: " + why;
        return false;
    }
    const SF_INFO& info = sound.info;
    if (info.samplerate <= 0 || info.samplerate > kMaxSampleRate) {
        error = "the header gives a sample rate of " + std::to_string(info.samplerate) +
                " Hz; the tool analyses rates of 1 to " + std::to_string(kMaxSampleRate) + " Hz";
        return false;
    }
    if (info.channels <= 0) {
        error = "the header gives " + std::to_string(info.channels) + " channels";
        return false;
    }
    if (info.frames <= 0) {
        error = "the file holds no samples";
        return false;
    }
    // libsndfile's "length unknown" (SF_COUNT_MAX), which a seekable file
    // gives when it is damaged or unfinished (an Ogg file cut short); no
    // sound file is 2^62 frames long.
    if (info.frames >= (sf_count_t{1} << 62)) {
        error = "cannot read: libsndfile cannot tell how long the file is (damaged or unfinished)";
        return false;
    }

    const int subtype = info.format & SF_FORMAT_SUBMASK;
    // A sample chunk shorter than its header says: libsndfile gives the
    // frames that are there; the header's count is kept for the warning.
    const int frameBytes = SampleBytes(subtype) * info.channels;
    if (chunk.found && chunk.sampleBytes >= 0 && frameBytes > 0 && chunk.sampleBytes / frameBytes > info.frames) {
        sound.headerFrames = chunk.sampleBytes / frameBytes;
    }
    SampleLayout layout{16, 1, 0, -1, false, false};
    layout.readFloat = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE || subtype == SF_FORMAT_VORBIS ||
                       subtype == SF_FORMAT_OPUS || subtype == SF_FORMAT_MPEG_LAYER_I ||
                       subtype == SF_FORMAT_MPEG_LAYER_II || subtype == SF_FORMAT_MPEG_LAYER_III;
    const bool eightBit = subtype == SF_FORMAT_PCM_U8 || subtype == SF_FORMAT_PCM_S8;
    if (eightBit) {
        layout.bitsPerSample = 8;
    } else if (subtype != SF_FORMAT_PCM_16) {
        const char* words = SubtypeWords(subtype);
        sound.notes.push_back(std::string(words ? words : "these samples") + " converted to 16-bit for the analysis" +
                              (layout.readFloat ? " (+-1.0 as full scale, clipped beyond)" : ""));
    }
    static const int32_t kModes[4] = {0, 1, 2, 3};  // mix, side, left, right
    const int choiceIndex = static_cast<int>(choice);
    if (info.channels == 1) {
        if (channelGiven && choice != ChannelChoice::Mix) {
            sound.notes.push_back("mono file: --channel has no effect");
        }
    } else if (info.channels == 2) {
        layout.channels = 2;
        layout.channelMode = kModes[choiceIndex];
    } else {
        const std::string count = std::to_string(info.channels) + " channels";
        if (!channelGiven) {
            error = "the file has " + count + ": choose --channel left, right or mix";
            return false;
        }
        if (choice == ChannelChoice::Side) {
            error = "the file has " + count + ": --channel side needs exactly two";
            return false;
        }
        if (choice == ChannelChoice::Mix) {
            layout.bitsPerSample = 16;
            layout.averageAll = true;
            sound.notes.push_back(count + " mixed to mono: the average of all " +
                                  std::to_string(info.channels) + " channels as 16-bit samples");
        } else {
            layout.pickChannel = choice == ChannelChoice::Left ? 0 : 1;
            sound.notes.push_back(count + ": only channel " + std::to_string(layout.pickChannel + 1) +
                                  (layout.pickChannel == 0 ? " (left)" : " (right)") + " is analysed");
        }
    }
    sound.layout = layout;
    // The samples as they lie in the file are the library's bytes: 16-bit
    // little-endian or 8-bit unsigned, the file's channels in order.
    const int64_t directBytes = static_cast<int64_t>(info.frames) * frameBytes;
    if (!sound.patched && chunk.found && chunk.wav && sound.headerFrames == 0 &&
        (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV &&
        (subtype == SF_FORMAT_PCM_16 || subtype == SF_FORMAT_PCM_U8) && info.channels <= 2 &&
        !layout.averageAll && layout.pickChannel < 0 && chunk.sampleBytes >= directBytes &&
        chunk.samplesAt <= fileBytes - directBytes) {
        sound.directAt = chunk.samplesAt;
    }
    return true;
}

namespace {

// values samples (32-bit integers with the sample's bits at the top) in the
// library's format of bits per sample: arithmetic shifts keep the top bits,
// exact for 8- and 16-bit samples, the low bits of wider ones are dropped;
// 16-bit little-endian, whatever the host. One pass the compiler can vectorise.
void ToLibraryFormat(int32_t bits, const int32_t* in, int64_t values, uint8_t* dst) {
    if (bits == 8) {
        for (int64_t i = 0; i < values; ++i) dst[i] = static_cast<uint8_t>((in[i] >> 24) + 128);
        return;
    }
    for (int64_t i = 0; i < values; ++i) {
        const uint16_t v = static_cast<uint16_t>(in[i] >> 16);
        dst[2 * i] = static_cast<uint8_t>(v & 0xff);
        dst[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
}

// Appends frames (interleaved, the file's channels, each sample a 32-bit
// integer with the sample's bits at the top) in the library's format.
void AppendConverted(const SampleLayout& layout, int fileChannels, const int32_t* in, int64_t frames,
                     std::vector<uint8_t>& out) {
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(frames * BytesPerFrame(layout)));
    const int64_t values = frames * fileChannels;
    if (!layout.averageAll && layout.pickChannel < 0) {  // every channel as it is (the usual case)
        ToLibraryFormat(layout.bitsPerSample, in, values, out.data() + at);
        return;
    }
    // More than two channels (OpenSound averages or picks only those):
    // every channel in the library's format (16-bit for the mix, which
    // OpenSound sets), folded by the companion.
    std::vector<uint8_t> all(static_cast<size_t>(values * (layout.bitsPerSample / 8)));
    ToLibraryFormat(layout.bitsPerSample, in, values, all.data());
    const int32_t mode = layout.averageAll ? 0 : layout.pickChannel == 0 ? 2 : 3;  // the record's channel modes
    MKT_FoldChannels(all.data(), layout.bitsPerSample, frames, fileChannels, mode, out.data() + at);
}

// Reads up to want frames as 32-bit integers with the sample at the top.
// Decoded float formats are scaled so that +-1.0 is 16-bit full scale
// (MKT_ConvertFloatSamples: x * 32767 rounded half up, clipped).
sf_count_t ReadBlock(SoundFile& sound, int64_t want) {
    const size_t values = static_cast<size_t>(want * sound.info.channels);
    sound.scratch.resize(values);
    if (!sound.layout.readFloat) return sf_readf_int(sound.handle, sound.scratch.data(), want);
    sound.floatScratch.resize(values);
    sound.pcmScratch.resize(values);
    const sf_count_t got = sf_readf_float(sound.handle, sound.floatScratch.data(), want);
    const int64_t count = got > 0 ? static_cast<int64_t>(got) * sound.info.channels : 0;
    // The companion's conversion, shared with the Python module.
    int64_t nonFinite = 0;
    MKT_ConvertFloatSamplesCounted(sound.floatScratch.data(), count, sound.pcmScratch.data(), &nonFinite);
    sound.nonFiniteSamples += nonFinite;
    for (int64_t i = 0; i < count; ++i) {
        sound.scratch[i] = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(sound.pcmScratch[i])) << 16);
    }
    return got;
}

}  // namespace

std::string NonFiniteNote(const SoundFile& sound) {
    if (sound.nonFiniteSamples == 0) return "";
    return std::to_string(sound.nonFiniteSamples) +
           " float samples are NaN or infinite: NaN and -inf were read as -32768 (full scale), +inf as 32767";
}

bool ReadFrames(SoundFile& sound, int64_t start, int64_t end, std::vector<uint8_t>& out,
                std::string& error) {
    const int64_t bytesPerFrame = BytesPerFrame(sound.layout);
    // Drop what no later chunk reads, once it is at least half of what is
    // held (so that each byte is moved about once, however small the chunks).
    if (start > sound.bufferedStart) {
        const int64_t drop = std::min(start, sound.readPosition) - sound.bufferedStart;
        const size_t dropBytes = static_cast<size_t>(drop * bytesPerFrame);
        if (2 * dropBytes >= sound.buffered.size()) {
            sound.buffered.erase(sound.buffered.begin(), sound.buffered.begin() + static_cast<std::ptrdiff_t>(dropBytes));
            sound.bufferedStart += drop;
        }
    }
    const int fileChannels = sound.info.channels;
    // About 65536 frames per read (the file is read ahead in blocks of a
    // quarter of a megabyte of 16-bit mono, so that the per-call costs of
    // the decoder stay small), fewer for files of many channels, so that the
    // read buffers stay near a megabyte whatever the header says.
    const int64_t block = std::max<int64_t>(256, std::min<int64_t>(65536, (int64_t{1} << 18) / fileChannels));
    while (sound.readPosition < end) {
        const int64_t want = std::min(block, end - sound.readPosition);
        const sf_count_t got = ReadBlock(sound, want);
        if (got <= 0) {
            const int code = sf_error(sound.handle);
            error = code ? std::string("read failed: ") + sf_error_number(code)
                         : "the file ends after " + std::to_string(sound.readPosition) + " of the " +
                               std::to_string(sound.info.frames) + " sample frames its header gives";
            return false;
        }
        // Frames before start (a first chunk that starts late) are skipped;
        // the buffer is empty then, since everything before start was dropped.
        const int64_t skip = std::max<int64_t>(0, std::min<int64_t>(got, start - sound.readPosition));
        if (skip > 0) sound.bufferedStart = sound.readPosition + skip;
        AppendConverted(sound.layout, fileChannels, sound.scratch.data() + skip * fileChannels, got - skip,
                        sound.buffered);
        sound.readPosition += got;
    }
    const int64_t offset = (start - sound.bufferedStart) * bytesPerFrame;
    out.assign(sound.buffered.begin() + offset, sound.buffered.begin() + offset + (end - start) * bytesPerFrame);
    return true;
}

bool ReadFramesAt(const SoundFile& sound, int64_t start, int64_t end, uint8_t* out, std::string& error) {
    const int64_t bytesPerFrame = BytesPerFrame(sound.layout);
    const int64_t available = std::min<int64_t>(end, sound.info.frames);
    const size_t size = static_cast<size_t>(std::max<int64_t>(0, end - start) * bytesPerFrame);
    size_t done = 0;
    const size_t want = static_cast<size_t>(std::max<int64_t>(0, available - start) * bytesPerFrame);
    while (done < want) {
        const ssize_t got = pread(sound.descriptor, out + done, want - done,
                                  static_cast<off_t>(sound.directAt + start * bytesPerFrame) + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = std::string("read failed: ") + std::strerror(errno);
            return false;
        }
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    if (done < size) {
        error = "the file ends after " + std::to_string(start + static_cast<int64_t>(done) / bytesPerFrame) +
                " of the " + std::to_string(sound.info.frames) + " sample frames its header gives";
        return false;
    }
    return true;
}

}  // namespace morvik_cli
