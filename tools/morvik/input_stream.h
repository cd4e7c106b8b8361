// Opening an input for reading: a regular file as it is; standard input
// ("-") and every other stream that cannot seek (pipe, FIFO, device) copied
// first into an unlinked temporary file, so that libsndfile can seek in any
// format it reads (FLAC and Ogg need to).
#pragma once

#include <string>
#include <vector>

namespace morvik_cli {

// A readable, seekable descriptor of the input, owned by the caller; -1
// with a message (without the file name) when it cannot be had.
int OpenInputDescriptor(const std::string& path, std::string& error);

// Bytes already read from standard input (to look at a header) that its
// copy must begin with; called once, before standard input is opened.
void ReturnToStandardInput(std::vector<char> bytes);

}  // namespace morvik_cli
