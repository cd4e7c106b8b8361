// Voicing and notes for the page. Until the tracking library decides them,
// a frame counts as voiced when its level is within about 24 dB of the
// loudest (the plot's rule), with full confidence, and a note is a run of
// voiced frames that stay nearest to one semitone for at least 60 ms.
#include "view_track.h"

#include <algorithm>

namespace morvik_cli {

namespace {

int32_t NearestSemitone(int32_t cents) {
    // Floor division, half-way values going up.
    const int64_t shifted = static_cast<int64_t>(cents) + 50;
    return static_cast<int32_t>(shifted >= 0 ? shifted / 100 : -((-shifted + 99) / 100));
}

}  // namespace

bool TrackForView(const ViewModel& model, ViewTrack& track, std::string&) {
    const size_t frames = model.pitch.size();
    int32_t loudest = 1;
    for (int32_t level : model.level) loudest = std::max(loudest, level);
    const int32_t voicedLevel = loudest / 16;
    track.voiced.assign(frames, 0);
    track.confidence.assign(frames, 0.0);
    for (size_t k = 0; k < frames; ++k) {
        if (model.level[k] > 0 && model.level[k] >= voicedLevel) {
            track.voiced[k] = 1;
            track.confidence[k] = 1.0;
        }
    }
    track.notes.clear();
    const double hopSeconds = static_cast<double>(model.hopSamples) / model.sampleRate;
    const size_t minFrames = std::max<size_t>(1, static_cast<size_t>(0.06 / hopSeconds + 0.5));
    size_t k = 0;
    while (k < frames) {
        if (!track.voiced[k]) {
            ++k;
            continue;
        }
        const int32_t semitone = NearestSemitone(model.pitch[k]);
        size_t end = k + 1;
        while (end < frames && track.voiced[end] && NearestSemitone(model.pitch[end]) == semitone) ++end;
        if (end - k >= minFrames) {
            std::vector<int32_t> cents(model.pitch.begin() + static_cast<std::ptrdiff_t>(k),
                                       model.pitch.begin() + static_cast<std::ptrdiff_t>(end));
            std::nth_element(cents.begin(), cents.begin() + cents.size() / 2, cents.end());
            ViewNote note;
            note.onsetSeconds = (static_cast<double>(model.firstCentre + static_cast<int64_t>(k) * model.hopSamples) -
                                 0.5 * model.hopSamples) / model.sampleRate;
            note.offsetSeconds = (static_cast<double>(model.firstCentre + static_cast<int64_t>(end) * model.hopSamples) -
                                  0.5 * model.hopSamples) / model.sampleRate;
            note.cents = cents[cents.size() / 2];
            track.notes.push_back(note);
        }
        k = end;
    }
    track.source = "placeholder: level within 24 dB of the loudest; runs on one semitone";
    return true;
}

}  // namespace morvik_cli
