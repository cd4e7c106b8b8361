// The sound of a page: a range of a sound file re-encoded as Ogg Vorbis in
// memory (through libsndfile), a format every current browser plays.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace morvik_cli {

// Encodes sample frames [startSample, endSample) of the file at path: mono
// and stereo files as they are, files of more channels as the average of
// all. False with a message (without the file name) when the file cannot be
// read or the encoder refuses its sample rate.
bool EncodePageAudio(const std::string& path, int64_t startSample, int64_t endSample, std::vector<uint8_t>& out,
                     std::string& error);

}  // namespace morvik_cli
