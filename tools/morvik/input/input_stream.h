// Opening an input for reading: a regular file as it is; standard input
// ("-") and every other stream that cannot seek (pipe, FIFO, device) copied
// first into an unlinked temporary file, so that libsndfile can seek in any
// format it reads (FLAC and Ogg need to).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace morvik_cli {

// The most a stream's copy may hold unless MORVIK_STREAM_COPY_LIMIT says
// otherwise: 4 GiB, six hours of 44.1 kHz 16-bit stereo.
constexpr int64_t kStreamCopyLimit = int64_t{4} << 30;

// A readable, seekable descriptor of the input, owned by the caller; -1
// with a message (without the file name) when it cannot be had. A stream
// whose first bytes are no sound file is refused before anything is
// copied, and one longer than the limit once it passes it.
int OpenInputDescriptor(const std::string& path, std::string& error);

// Bytes already read from standard input (to look at a header) that its
// copy must begin with; called once, before standard input is opened.
void ReturnToStandardInput(std::vector<char> bytes);

}  // namespace morvik_cli
