// The chunk walk of RIFF WAVE (little-endian sizes) and FORM AIFF/AIFC
// (big-endian), each chunk padded to an even length.
#include "input/sound_header.h"

#include <cstring>

namespace morvik_cli {

namespace {

uint32_t Read32(const uint8_t* p, bool littleEndian) {
    if (littleEndian) {
        return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
               static_cast<uint32_t>(p[3]) << 24;
    }
    return static_cast<uint32_t>(p[3]) | static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[0]) << 24;
}

}  // namespace

DataChunk FindDataChunk(const uint8_t* bytes, size_t length) {
    DataChunk chunk;
    if (length < 12) return chunk;
    const bool wav = std::memcmp(bytes, "RIFF", 4) == 0 && std::memcmp(bytes + 8, "WAVE", 4) == 0;
    const bool aiff = std::memcmp(bytes, "FORM", 4) == 0 &&
                      (std::memcmp(bytes + 8, "AIFF", 4) == 0 || std::memcmp(bytes + 8, "AIFC", 4) == 0);
    if (!wav && !aiff) return chunk;
    const char* id = wav ? "data" : "SSND";
    // 64-bit offsets: a chunk size near 4 GiB cannot wrap the walk.
    for (uint64_t at = 12; at + 8 <= length;) {
        const uint32_t size = Read32(bytes + at + 4, wav);
        if (std::memcmp(bytes + at, id, 4) == 0) {
            chunk.found = true;
            chunk.wav = wav;
            chunk.sizeAt = static_cast<int64_t>(at + 4);
            chunk.headerSize = size;
            // An AIFF sample chunk starts with its offset and block size
            // (8 bytes, counted in its size), then the offset's padding.
            uint32_t skip = 0;
            if (!wav && at + 16 <= length) skip = 8 + Read32(bytes + at + 8, false);
            chunk.samplesAt = static_cast<int64_t>(at + 8 + skip);
            chunk.sampleBytes = IsUnknownDataSize(size) || size < skip ? -1 : static_cast<int64_t>(size - skip);
            return chunk;
        }
        at += 8 + static_cast<uint64_t>(size) + (size & 1u);
    }
    return chunk;
}

}  // namespace morvik_cli
