// Sound files through libsndfile, read in order as the library's sample
// format: 8-bit unsigned or 16-bit signed little-endian, mono or stereo.
// Owns the open file and the samples read ahead of the current chunk.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "morvik_track.h"

namespace morvik_cli {

enum class ChannelChoice { Mix, Side, Left, Right };

// The sample rates the tool analyses: 1 Hz up to the companion library's
// highest (MKT_SAMPLE_RATE_MAX, 1 MHz). A header giving more is taken as
// damaged.
constexpr int32_t kMaxSampleRate = MKT_SAMPLE_RATE_MAX;

// How the file's samples reach the library.
struct SampleLayout {
    int32_t bitsPerSample;  // 8 or 16, what the library gets
    int32_t channels;       // 1 or 2, what the library gets
    int32_t channelMode;    // the record's stereo fold
    int32_t pickChannel;    // >= 0: only this channel of the file, as mono
    bool averageAll;        // mono average of every channel of the file
    bool readFloat;         // decoded as floats (float files, 64-bit ones too, lossy codecs)
};

struct PatchedInput;  // a descriptor read with a few header bytes replaced

struct SoundFile {
    SNDFILE* handle = nullptr;
    int descriptor = -1;  // what handle reads (closed by sf_close), -1 without a handle
    SF_INFO info{};
    std::string path;
    SampleLayout layout{};
    std::vector<std::string> notes;  // what was converted or mixed, for stderr
    // The sample frames the header gives when the file holds fewer (cut
    // short): the frames there are analysed, and a warning says so. 0 otherwise.
    int64_t headerFrames = 0;
    PatchedInput* patched = nullptr;  // owned; the descriptor behind a virtual handle
    int64_t nonFiniteSamples = 0;    // NaN or infinite float samples read so far
    // The offset of the first sample when the file's bytes are the library's
    // format as they lie (a complete RIFF WAVE of 8-bit unsigned or 16-bit
    // PCM, one or two channels analysed as they are): ReadFramesAt then reads
    // any frames on any thread. -1 for every other file.
    int64_t directAt = -1;

    // Read-ahead: library-format bytes of sample frames [bufferedStart, readPosition).
    std::vector<uint8_t> buffered;
    int64_t bufferedStart = 0;
    int64_t readPosition = 0;
    std::vector<int32_t> scratch;
    std::vector<float> floatScratch;
    std::vector<int16_t> pcmScratch;

    SoundFile() = default;
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;
    ~SoundFile();
};

// Opens path ("-": standard input) and decides the layout; false with a
// message in error (without the file name) when the file cannot be read,
// its header gives an impossible rate, or its channels cannot be analysed
// with this channel choice. channelGiven: the user named one.
bool OpenSound(const std::string& path, ChannelChoice choice, bool channelGiven, SoundFile& sound,
               std::string& error);

// "" for a complete file; for one cut short (headerFrames set), the warning:
// "the file ends after N of the M sample frames its header gives: analysed
// as far as it goes" ("the stream" for standard input and pipes).
std::string ShortfallWarning(const SoundFile& sound);

// The lock every libsndfile open takes: the reason for a failed open is
// libsndfile's one process-wide error, which an open on another thread
// would overwrite.
std::mutex& SoundOpenLock();

// "" when every float sample read was finite, else a line for stderr that
// says how many were NaN or infinite and what they became.
std::string NonFiniteNote(const SoundFile& sound);

// True for the extension (lower case, without the dot) of a sound file:
// every container libsndfile knows and other common ones.
bool IsSoundExtension(const std::string& ext);

// Bytes of one sample frame as handed to the library.
int64_t BytesPerFrame(const SampleLayout& layout);

// Copies sample frames [start, end) in the library's format into out. Calls
// must not move start backwards. False with a message when the file ends
// early or a read fails.
bool ReadFrames(SoundFile& sound, int64_t start, int64_t end, std::vector<uint8_t>& out,
                std::string& error);

// Copies sample frames [start, end) of a file with directAt >= 0 from its
// bytes at their offset into out, (end - start) x BytesPerFrame bytes (the
// caller's, written here only: it need not be cleared first), in any order;
// several threads may call it at once (it changes nothing in sound). False
// with a message when the file ends early or a read fails.
bool ReadFramesAt(const SoundFile& sound, int64_t start, int64_t end, uint8_t* out, std::string& error);

// "WAV (Microsoft), 16-bit PCM", from libsndfile's own format names.
std::string DescribeFormat(const SF_INFO& info);

}  // namespace morvik_cli
