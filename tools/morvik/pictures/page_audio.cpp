// Re-encoding for the page: libsndfile reads the input as floats and writes
// Ogg Vorbis through its virtual I/O into a byte vector that this file owns
// until it is handed back.
#include "pictures/page_audio.h"

#include <sndfile.h>

#include "input/sound_file.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace morvik_cli {

namespace {

// A growing file in memory for libsndfile's virtual I/O.
struct MemoryFile {
    std::vector<uint8_t> bytes;
    sf_count_t position = 0;
};

sf_count_t MemoryLength(void* user) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size()); }

sf_count_t MemorySeek(sf_count_t offset, int whence, void* user) {
    MemoryFile& f = *static_cast<MemoryFile*>(user);
    sf_count_t base = 0;
    if (whence == SEEK_CUR) base = f.position;
    if (whence == SEEK_END) base = static_cast<sf_count_t>(f.bytes.size());
    const sf_count_t target = base + offset;
    if (target < 0) return -1;
    f.position = target;
    return f.position;
}

sf_count_t MemoryRead(void* ptr, sf_count_t count, void* user) {
    MemoryFile& f = *static_cast<MemoryFile*>(user);
    const sf_count_t size = static_cast<sf_count_t>(f.bytes.size());
    const sf_count_t n = std::max<sf_count_t>(0, std::min(count, size - f.position));
    if (n > 0) std::memcpy(ptr, f.bytes.data() + f.position, static_cast<size_t>(n));
    f.position += n;
    return n;
}

sf_count_t MemoryWrite(const void* ptr, sf_count_t count, void* user) {
    MemoryFile& f = *static_cast<MemoryFile*>(user);
    const size_t end = static_cast<size_t>(f.position + count);
    if (end > f.bytes.size()) f.bytes.resize(end);
    std::memcpy(f.bytes.data() + f.position, ptr, static_cast<size_t>(count));
    f.position += count;
    return count;
}

sf_count_t MemoryTell(void* user) { return static_cast<MemoryFile*>(user)->position; }

struct SndfileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

// Vorbis quality 0..1 as libsndfile takes it: 0.4 is a variable rate (57
// kbit/s for the stereo demo melody at 44.1 kHz), clear enough to hear
// intonation.
constexpr double kVorbisQuality = 0.4;

}  // namespace

bool EncodePageAudio(const std::string& path, int64_t startSample, int64_t endSample, std::vector<uint8_t>& out,
                     std::string& error) {
    // Opened as the analysis opens it (a WAV whose data size is the 0
    // placeholder reads to its end); any channel count is mixed here.
    SoundFile sound;
    std::string why;
    if (!OpenSound(path, ChannelChoice::Mix, true, sound, why)) {
        error = "cannot read the sound again: " + why;
        return false;
    }
    SNDFILE* in = sound.handle;
    const SF_INFO& inInfo = sound.info;
    const int inChannels = inInfo.channels;
    const int outChannels = inChannels <= 2 ? inChannels : 1;
    startSample = std::clamp<int64_t>(startSample, 0, inInfo.frames);
    endSample = std::clamp<int64_t>(endSample, startSample, inInfo.frames);
    if (startSample > 0 && sf_seek(in, startSample, SEEK_SET) < 0) {
        error = "cannot seek in the sound";
        return false;
    }

    MemoryFile memory;
    SF_VIRTUAL_IO io{MemoryLength, MemorySeek, MemoryRead, MemoryWrite, MemoryTell};
    SF_INFO outInfo{};
    outInfo.samplerate = inInfo.samplerate;
    outInfo.channels = outChannels;
    outInfo.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    SndfileHandle encoder(sf_open_virtual(&io, SFM_WRITE, &outInfo, &memory));
    if (!encoder) {
        error = std::string("cannot encode the sound as Ogg Vorbis at ") + std::to_string(inInfo.samplerate) +
                " Hz: " + sf_strerror(nullptr);
        return false;
    }
    double quality = kVorbisQuality;
    sf_command(encoder.get(), SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);

    constexpr sf_count_t kBlock = 8192;
    std::vector<float> block(static_cast<size_t>(kBlock * inChannels));
    std::vector<float> mixed(static_cast<size_t>(kBlock));
    for (int64_t at = startSample; at < endSample;) {
        const sf_count_t want = std::min<sf_count_t>(kBlock, endSample - at);
        const sf_count_t got = sf_readf_float(in, block.data(), want);
        if (got <= 0) break;  // a file cut short: the page plays what there is
        const float* frames = block.data();
        if (outChannels != inChannels) {
            for (sf_count_t f = 0; f < got; ++f) {
                float sum = 0.0f;
                for (int ch = 0; ch < inChannels; ++ch) sum += block[static_cast<size_t>(f * inChannels + ch)];
                mixed[static_cast<size_t>(f)] = sum / static_cast<float>(inChannels);
            }
            frames = mixed.data();
        }
        if (sf_writef_float(encoder.get(), frames, got) != got) {
            error = std::string("cannot encode the sound: ") + sf_strerror(encoder.get());
            return false;
        }
        at += got;
    }
    encoder.reset();  // flushes the last Ogg pages into memory
    out = std::move(memory.bytes);
    return true;
}

}  // namespace morvik_cli
