// Live input: a WAV stream on standard input (a pipe from a recorder) read
// as it arrives and analysed by the companion library's stream, so that
// `morvik pitch -`, `morvik notes -` and `morvik tune -` write each row as
// soon as it is final. Other formats, and WAV files that are no stream,
// take the ordinary path (standard input copied whole first).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run/analysis_settings.h"

namespace morvik_cli {

// A WAV header read from a stream, mono or stereo: PCM of 8, 16, 24 or 32
// bits, or floats of 32 or 64 bits (converted to 16-bit samples as a file's
// are).
struct LiveWav {
    int32_t sampleRate = 0;
    int32_t channels = 0;
    int32_t bitsPerSample = 0;
    bool isFloat = false;
    int64_t dataBytes = -1;  // the data chunk's size, or -1 (unknown: read to the end)
};

// True when standard input is a pipe, FIFO, socket or device (not a file).
bool StandardInputIsLive();

// Reads the header of a WAV stream from fd up to the start of its samples.
// False when the bytes are no such WAV (or the stream ends first); every
// byte read is in consumed either way.
bool ReadLiveWavHeader(int fd, LiveWav& wav, std::vector<char>& consumed);

enum class LiveKind { Pitch, Notes, Tune };

// Runs the command over the live WAV on standard input; the exit code.
// format: "csv" or "tsv" (pitch, notes), "labels", "json" or "mid" (notes);
// unused by tune. A stream of unknown length written to a file keeps what
// is final when a signal ends it: the output is completed and put in place,
// stderr says how much it holds, and the process then ends by the signal.
int RunLive(LiveKind kind, const LiveWav& wav, const AnalysisOptions& options, const GridSettings& grid,
            const std::string& output, const std::string& format, const std::string& unvoiced);

// morvik tune on a file: the same display, the file read block by block.
int RunTuneFile(const std::string& file, const AnalysisOptions& options, const GridSettings& grid,
                const std::string& output);

}  // namespace morvik_cli
