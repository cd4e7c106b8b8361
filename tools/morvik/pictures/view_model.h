// The data behind `morvik view`: every frame's measures and voicing, the
// spectrum at a level of detail that bounds its size, and the notes,
// gathered chunk by chunk (StartViewModel, AddToViewModel, ViewNotes) and
// completed by BuildViewModel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run/chunked_analysis.h"

namespace morvik_cli {

// At most this many spectrum bytes go into a page (about 21 MB as base64):
// a longer file or a finer grid keeps the loudest of 2, 4, 8... frames.
constexpr int64_t kMaxViewSpectrumBytes = int64_t{16} << 20;

// Spectrum bytes: 0 for an amplitude of 0, else 1 + round(dB * 2.5) with dB
// = 20 log10(amplitude), so 1 (amplitude 1) .. 242 (amplitude 65535) in
// steps of 0.4 dB. Monotonic, so the loudest byte of a group of frames is
// the byte of the loudest amplitude.
constexpr double kViewBytesPerDb = 2.5;
uint8_t SpectrumByte(uint16_t amplitude);

// One note box: from onset to offset, at its pitch.
struct ViewNote {
    double onsetSeconds = 0.0, offsetSeconds = 0.0;
    int32_t cents = 0;     // the note's pitch on the cent scale (6900 = A4)
    int32_t velocity = 0;  // 1..127 from its loudest level; 0 when not known
};

// Frame-level decisions and the notes, from the tracking library.
struct ViewTrack {
    std::vector<uint8_t> voiced;     // per frame: 1 where the frame has a pitch
    std::vector<double> confidence;  // per frame, 0..1, as morvik pitch writes it
    std::vector<ViewNote> notes;
    std::string source;              // which rules made them, shown on the page
};

struct ViewModel {
    std::string file;   // as given on the command line
    std::string title;  // file name and settings, one line
    int32_t sampleRate = 0;
    int64_t firstCentre = 0, frameStep = 0, frameCount = 0;  // frame k: (firstCentre + k frameStep) / sampleRate s
    int32_t lowestNote = 0, noteCount = 0, binsPerNote = 1;
    double refFreq = 440.0;
    double voicingThreshold = 0.5;  // as --voicing-threshold gave it
    double rangeDb = 60.0;          // the colour scale at first, as --db-range gave it
    int32_t levelWindow = 0, channelMode = 0;  // the library record's, for the page's own analysis
    double lowNote = 0.0;  // note value at the bottom edge of bin 0

    std::vector<int32_t> pitch, level, harmonic;  // per frame, as the library gives them
    std::vector<double> freqHz;                   // per frame, MK_Cent2Freq of the pitch

    int64_t spectrumStep = 1;     // frames per spectrum column
    int64_t spectrumColumns = 0;  // ceil(frameCount / spectrumStep)
    int32_t spectrumRows = 0;     // noteCount * binsPerNote, lowest bin first
    std::vector<uint8_t> spectrum;  // columns x rows of SpectrumByte, loudest of the column's frames

    ViewTrack track;

    std::string audioMime;         // empty: no audio in the page
    std::vector<uint8_t> audio;    // the encoded sound
    double audioStartSeconds = 0.0;  // file time of the audio's first sample
};

// Sizes the model for frameCount frames on this grid and sets the spectrum's
// level of detail.
void StartViewModel(ViewModel& model, int64_t frameCount, int32_t lowestNote, int32_t noteCount,
                    int32_t binsPerNote, double refFreq);

// Adds one chunk's spectrum, measures and voicing (chunks arrive in frame
// order, from a VoicingStream).
void AddToViewModel(ViewModel& model, const ChunkResult& chunk);

// Completes the model once every frame is in: the frequencies. The notes
// come from a ViewNotes (view_track.h) fed beside.
void BuildViewModel(ViewModel& model);

}  // namespace morvik_cli
