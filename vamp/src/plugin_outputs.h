// The plugin's outputs: their descriptors, and the features of the frames
// and notes the companion hands back.
#pragma once

#include <vamp-sdk/Plugin.h>

#include <cstdint>
#include <string>
#include <vector>

#include "morvik_track.h"

namespace morvik_vamp {

// The outputs in the order the host lists them (the feature set's indices).
enum Output { kPitch, kPitchAll, kConfidence, kVoiced, kNotes, kSpectrum, kLevel, kHarmonic, kOutputCount };

// What the descriptors depend on: the grid and the hop of the run.
struct OutputShape {
    float sampleRate;  // Hz of the input
    size_t step;       // the hop in samples
    int32_t lowestNote;
    int32_t noteCount;
    int32_t binsPerNote;
};

Vamp::Plugin::OutputList OutputDescriptors(const OutputShape& shape);

// The name of spectrum bin i of binsPerNote per note from lowestNote: the
// note, with its offset in cents when there are several bins per note
// ("C2", "C2-33", "C2+00", "C2+33").
std::string SpectrumBinName(int32_t lowestNote, int32_t binsPerNote, int32_t bin);

// The frames [firstFrame, firstFrame + count) of a stream's hand-back as
// features of every per-frame output. spectrum holds count rows of rowSize.
struct FrameArrays {
    int64_t firstFrame;
    int32_t count;
    const int32_t* pitch;
    const int32_t* level;
    const int32_t* harmonic;
    const double* confidence;
    const uint8_t* voiced;
    const uint16_t* spectrum;
    size_t rowSize;
};
void AddFrameFeatures(const FrameArrays& frames, const OutputShape& shape, double refFreq,
                      Vamp::Plugin::FeatureSet& features);

// Notes as features of the notes output: values the note's own pitch in Hz
// and its velocity, the duration, the note's name as label.
void AddNoteFeatures(const MKT_Note* notes, int32_t count, const OutputShape& shape, double refFreq,
                     Vamp::Plugin::FeatureSet& features);

}  // namespace morvik_vamp
