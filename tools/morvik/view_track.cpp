// Voicing and notes for the page. The voicing and its confidence come from
// the tracking library (MKT_ComputeVoicing over the whole run of frames);
// until it segments notes, a note is a run of voiced frames that stay
// nearest to one semitone for at least 60 ms, at the run's median pitch.
#include "view_track.h"

#include <algorithm>
#include <cstdint>

#include "morvik_track.h"

namespace morvik_cli {

namespace {

// 6949 gives 69 and 6950 gives 70. The sum is 64-bit so that a value near INT32_MAX can't
// overflow.
int32_t NearestSemitone(int32_t cents) {
    // Floor division, half-way values going up.
    const int64_t shifted = static_cast<int64_t>(cents) + 50;
    // Integer division truncates toward zero, so negative values are rounded away from it by hand:
    // -51 cents shifts to -1 and gives -1, while -50 shifts to 0 and gives 0.
    return static_cast<int32_t>(shifted >= 0 ? shifted / 100 : -((-shifted + 99) / 100));
}

// The edge lies half a hop before the frame's centre, so frame may equal the frame count, and the
// first edge can be negative.
double FrameEdgeSeconds(const ViewModel& model, size_t frame) {
    return (static_cast<double>(model.firstCentre + static_cast<int64_t>(frame) * model.hopSamples) -
            0.5 * static_cast<double>(model.hopSamples)) /
           model.sampleRate;
}

void RunsOnOneSemitone(const ViewModel& model, ViewTrack& track) {
    const size_t frames = model.pitch.size();
    const double hopSeconds = static_cast<double>(model.hopSamples) / model.sampleRate;
    // 60 ms rounded to whole frames: 6 at a 10 ms hop, 2 at 25 ms; the max keeps it at 1 for very
    // long hops.
    const size_t minFrames = std::max<size_t>(1, static_cast<size_t>(0.06 / hopSeconds + 0.5));
    track.notes.clear();
    size_t k = 0;
    while (k < frames) {
        if (!track.voiced[k]) {
            ++k;
            continue;
        }
        const int32_t semitone = NearestSemitone(model.pitch[k]);
        // Later frames are compared with the semitone of the run's first frame, so a glide is
        // split wherever it crosses a semitone border.
        size_t end = k + 1;
        while (end < frames && track.voiced[end] && NearestSemitone(model.pitch[end]) == semitone) ++end;
        if (end - k >= minFrames) {
            // A copy, because nth_element reorders its range and the model must keep its frame
            // order.
            std::vector<int32_t> cents(model.pitch.begin() + static_cast<std::ptrdiff_t>(k),
                                       model.pitch.begin() + static_cast<std::ptrdiff_t>(end));
            // For an even count this picks the upper median: the fourth smallest of six.
            std::nth_element(cents.begin(), cents.begin() + cents.size() / 2, cents.end());
            ViewNote note;
            note.onsetSeconds = FrameEdgeSeconds(model, k);
            note.offsetSeconds = FrameEdgeSeconds(model, end);
            note.cents = cents[cents.size() / 2];
            track.notes.push_back(note);
        }
        // Also skips runs too short for a note; end is at least k + 1, so the loop advances.
        k = end;
    }
}

}  // namespace

bool TrackForView(const ViewModel& model, ViewTrack& track, std::string& error) {
    const size_t frames = model.pitch.size();
    // Both values are cast to int32_t below.
    if (frames > static_cast<size_t>(INT32_MAX) || model.hopSamples > INT32_MAX) {
        error = "too many frames for the voicing";
        return false;
    }
    MKT_Defaults defaults;
    MKT_GetDefaults(&defaults);
    const MKT_VoicingParam param{model.sampleRate, static_cast<int32_t>(model.hopSamples), defaults.voicingThreshold};
    track.voiced.assign(frames, 0);
    track.confidence.assign(frames, 0.0);
    const int32_t count = static_cast<int32_t>(frames);
    // The range asked for is the whole run, so no context frames are needed around it.
    const int32_t result = MKT_ComputeVoicing(model.level.data(), model.harmonic.data(), model.pitch.data(), count, 0,
                                              count, &param, track.confidence.data(), track.voiced.data());
    if (result != MKT_OK) {
        error = result == MKT_ERR_MEMORY ? "voicing failed: not enough memory" : "voicing rejected its arguments";
        return false;
    }
    // Reads track.voiced, and divides by the hop and the rate, which the library has by now
    // checked to be above 0.
    RunsOnOneSemitone(model, track);
    track.source = "voicing by morvik_track " + std::to_string(MKT_GetVersion()) +
                   "; notes: runs of voiced frames on one semitone (provisional)";
    return true;
}

}  // namespace morvik_cli
