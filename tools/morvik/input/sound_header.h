// Where a WAV or AIFF header says its samples are and how many bytes it
// gives them, read from the first bytes of a file or a stream, so that a
// file cut short is found the same way on every path (file, copy of a pipe,
// live stream) and the sizes recorders leave for "unknown" read to the end.
#pragma once

#include <cstddef>
#include <cstdint>

namespace morvik_cli {

// A data size that stands for "unknown, to the end": 0 (left by a recorder
// that never came back to the header) or one near the 32-bit limit (written
// to a pipe, whose length cannot be known).
inline bool IsUnknownDataSize(uint32_t size) { return size == 0 || size >= 0x7ffff000u; }

struct DataChunk {
    bool found = false;
    bool wav = false;           // RIFF WAVE (little-endian); else AIFF or AIFC
    int64_t sizeAt = 0;         // offset of the chunk's 32-bit size field
    int64_t samplesAt = 0;      // offset of the first sample byte
    uint32_t headerSize = 0;    // the size field as written
    int64_t sampleBytes = 0;    // the bytes of samples the header gives (-1: unknown)
};

// Looks for the sample chunk ("data" of a RIFF WAVE, "SSND" of a FORM
// AIFF/AIFC) in the first bytes of a sound; found is false for other
// formats, and when the chunk starts beyond the bytes given.
DataChunk FindDataChunk(const uint8_t* bytes, size_t length);

}  // namespace morvik_cli
