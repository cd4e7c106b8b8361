// Fuzz target for the notes section: any tracker settings (out-of-range
// grids, rates and steps, a first time of NaN or infinity), an allocation
// that may fail, and frames built from runs (a length, voicing, a pitch with
// a jitter, a level with a slope, so that notes, legato changes, dips and
// re-attacks come up) with a spectrum row that follows them or none.
// Checks what the header promises: the result codes of the checks, nothing
// written on failure, notes in time order that do not overlap and stay
// within the frames pushed, the note number, velocity and reserved field;
// and that the notes are the same however the frames are split into pushes
// and when the tracker runs again after MKT_FinishNotes.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "alloc_fault.h"
#include "fuzz_bytes.h"
#include "morvik_track.h"

namespace {

using mkfuzz::Require;

// The room the header asks for, plus a guard entry that must stay untouched.
constexpr int32_t kGuard = 1;

struct Frames {
    std::vector<uint8_t> voiced;
    std::vector<int32_t> pitch, level;
    std::vector<uint16_t> spectrum;  // frameCount rows of rowLength
};

// All notes of one run, pushed in pieces of the given sizes (cycled), then
// finished. Returns false when a call fails (it must not).
bool RunTracker(MKT_NoteTracker* tracker, const Frames& in, int32_t frameCount, int64_t rowLength,
                bool withSpectrum, const std::vector<int32_t>& pieces, std::vector<MKT_Note>& out) {
    out.clear();
    int32_t at = 0;
    size_t piece = 0;
    while (at < frameCount) {
        int32_t n = pieces[piece++ % pieces.size()];
        if (n > frameCount - at) n = frameCount - at;
        std::vector<MKT_Note> notes(static_cast<size_t>(n) + 2 + kGuard);
        std::memset(notes.data(), 0xA5, notes.size() * sizeof(MKT_Note));
        const MKT_Note guard = notes.back();
        int32_t written = -1;
        const uint16_t* row = withSpectrum ? in.spectrum.data() + static_cast<size_t>(at) * rowLength : nullptr;
        if (MKT_PushNoteFrames(tracker, in.voiced.data() + at, in.pitch.data() + at, in.level.data() + at, row, n,
                               notes.data(), n + 2, &written) != MKT_OK) {
            return false;
        }
        Require(written >= 0 && written <= n + 2);
        Require(std::memcmp(&notes.back(), &guard, sizeof guard) == 0);
        out.insert(out.end(), notes.begin(), notes.begin() + written);
        at += n;
    }
    MKT_Note last[2 + kGuard];
    std::memset(last, 0xA5, sizeof last);
    int32_t written = -1;
    if (MKT_FinishNotes(tracker, last, 2, &written) != MKT_OK) return false;
    Require(written >= 0 && written <= 2);
    out.insert(out.end(), last, last + written);
    return true;
}

void CheckNotes(const std::vector<MKT_Note>& notes, const MKT_NoteParam& p, int32_t frameCount) {
    for (size_t i = 0; i < notes.size(); ++i) {
        const MKT_Note& n = notes[i];
        Require(n.onsetFrame >= 0 && n.onsetFrame < n.offsetFrame && n.offsetFrame <= frameCount);
        if (i > 0) Require(n.onsetFrame >= notes[i - 1].offsetFrame);
        // cent / 100 rounded, halves up, in exact integers.
        const int64_t c = n.cent;
        const int64_t rounded = c + 50 >= 0 ? (c + 50) / 100 : -((-(c + 50) + 99) / 100);
        Require(n.note == rounded);
        Require(n.velocity >= 1 && n.velocity <= 127);
        Require(n.reserved == 0);
        Require(std::isfinite(n.onsetSeconds) && std::isfinite(n.offsetSeconds));
        Require(n.onsetSeconds <= n.offsetSeconds);
        Require(n.onsetSeconds >= p.firstSeconds);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    mkfuzz::ByteReader in(data, size);
    MKT_NoteParam param;
    param.sampleRate = in.Int(8000, 96000);
    param.frameStep = in.Int(40, 1200);  // under 1 ms at rates from 40 kHz
    param.lowestNote = in.Int(-256, 256);
    param.noteCount = in.Int(1, 96);
    param.binsPerNote = in.Int(1, 5);
    param.reserved = 0;
    param.firstSeconds = in.Real(0.0, 100.0);
    const uint8_t flags = in.Byte();
    const bool withSpectrum = (flags & 1) == 0;
    const int64_t failAt = (flags >> 1) % 8;  // 0: no allocation fails
    const bool paramOk = param.sampleRate > 0 && param.frameStep > 0 &&
                         param.frameStep >= param.sampleRate / 1000 && param.lowestNote >= -256 &&
                         param.lowestNote <= 256 && param.noteCount >= 1 && param.noteCount <= 1024 &&
                         param.binsPerNote >= 1 && param.binsPerNote <= 20 && std::isfinite(param.firstSeconds);

    // The ring holds about 1.4 s of frames plus a term that grows with the
    // square of the frame rate: keep a valid tracker to at most 400 frames a
    // second (a 2.5 ms hop) so one input stays small.
    if (paramOk && static_cast<int64_t>(param.sampleRate) > 400 * static_cast<int64_t>(param.frameStep)) {
        param.frameStep = static_cast<int32_t>((static_cast<int64_t>(param.sampleRate) + 399) / 400);
    }

    // Creation: the checks, then an allocation that may fail.
    MKT_NoteTracker* const untouched = reinterpret_cast<MKT_NoteTracker*>(&param);
    MKT_NoteTracker* tracker = untouched;
    mktest::ResetAllocations(failAt);
    const int32_t created = MKT_CreateNoteTracker(&param, &tracker);
    mktest::ResetAllocations();
    if (!paramOk) {
        Require(created == MKT_ERR_ARGUMENT && tracker == untouched);
        Require(mktest::LiveBlocks() == 0);
        return 0;
    }
    if (created != MKT_OK) {
        Require(created == MKT_ERR_MEMORY && failAt > 0 && tracker == nullptr);
        Require(mktest::LiveBlocks() == 0);
        return 0;
    }
    Require(tracker != nullptr);

    // Frames, as runs of a few frames each.
    const int64_t rowLength = static_cast<int64_t>(param.noteCount) * param.binsPerNote;
    int32_t frameCount = static_cast<int32_t>(in.Byte()) * 8 + in.Byte() % 8;  // 0..2047
    if (rowLength * frameCount > (int64_t{1} << 20)) frameCount = static_cast<int32_t>((int64_t{1} << 20) / rowLength);
    Frames f;
    f.voiced.resize(frameCount);
    f.pitch.resize(frameCount);
    f.level.resize(frameCount);
    f.spectrum.resize(static_cast<size_t>(frameCount) * rowLength);
    uint32_t noise = 12345u;
    for (int32_t k = 0; k < frameCount;) {
        const int32_t run = 1 + in.Byte() % 64;
        const bool voiced = in.Byte() % 4 != 0;
        const int32_t pitch = in.Int(2800, 9900);
        const int32_t jitter = in.Byte() % 64;
        int32_t level = in.Int(0, 65535);
        const int32_t slope = static_cast<int32_t>(in.Byte()) - 128;
        for (int32_t j = 0; j < run && k < frameCount; ++j, ++k) {
            noise = noise * 1664525u + 1013904223u;
            f.voiced[k] = voiced ? static_cast<uint8_t>(1 + noise % 255) : 0;
            // The jitter in 64 bits, kept within int32 at the ends of its range.
            int64_t cent = static_cast<int64_t>(pitch) + static_cast<int64_t>((noise >> 8) % (2 * jitter + 1)) - jitter;
            if (cent < INT32_MIN || cent > INT32_MAX) cent = pitch;
            f.pitch[k] = static_cast<int32_t>(cent);
            f.level[k] = level;  // out-of-range levels are clamped by the tracker
            if (level >= 0 && level <= 65535) level = level + slope * 64 < 0 ? 0 : level + slope * 64;
            uint16_t* row = f.spectrum.data() + static_cast<size_t>(k) * rowLength;
            for (int64_t b = 0; b < rowLength; ++b) row[b] = static_cast<uint16_t>((noise >> (b % 16)) % 512);
            const int64_t bin = (static_cast<int64_t>(f.pitch[k]) / 100 - param.lowestNote) * param.binsPerNote;
            const int32_t peak = level < 0 ? 0 : (level > 65535 ? 65535 : level);
            if (voiced && bin >= 0 && bin < rowLength) row[bin] = static_cast<uint16_t>(peak);
        }
    }

    // Argument checks of the pushes: nothing written.
    {
        MKT_Note note;
        std::memset(&note, 0xA5, sizeof note);
        const MKT_Note before = note;
        int32_t written = -7;
        const uint8_t v = 1;
        const int32_t c = 6900, l = 1000;
        Require(MKT_PushNoteFrames(tracker, &v, &c, &l, nullptr, 1, &note, 2, &written) == MKT_ERR_ARGUMENT);
        Require(MKT_PushNoteFrames(tracker, nullptr, &c, &l, nullptr, 1, &note, 3, &written) == MKT_ERR_ARGUMENT);
        Require(MKT_PushNoteFrames(tracker, &v, &c, &l, nullptr, -1, &note, 3, &written) == MKT_ERR_ARGUMENT);
        Require(MKT_PushNoteFrames(tracker, &v, &c, &l, nullptr, 1, &note, 3, nullptr) == MKT_ERR_ARGUMENT);
        Require(MKT_FinishNotes(tracker, &note, 1, &written) == MKT_ERR_ARGUMENT);
        Require(written == -7 && std::memcmp(&note, &before, sizeof note) == 0);
    }

    // One push of everything, then pushes of the sizes the input picks, then
    // one push again: the tracker starts over at each finish.
    std::vector<int32_t> whole{frameCount > 0 ? frameCount : 1};
    std::vector<int32_t> pieces;
    for (int i = 0; i < 4; ++i) pieces.push_back(1 + in.Byte() % 97);
    std::vector<MKT_Note> once, split, again;
    Require(RunTracker(tracker, f, frameCount, rowLength, withSpectrum, whole, once));
    CheckNotes(once, param, frameCount);
    Require(RunTracker(tracker, f, frameCount, rowLength, withSpectrum, pieces, split));
    Require(RunTracker(tracker, f, frameCount, rowLength, withSpectrum, whole, again));
    Require(split.size() == once.size() && again.size() == once.size());
    for (size_t i = 0; i < once.size(); ++i) {
        Require(std::memcmp(&split[i], &once[i], sizeof once[i]) == 0);
        Require(std::memcmp(&again[i], &once[i], sizeof once[i]) == 0);
    }
    MKT_DestroyNoteTracker(tracker);
    Require(mktest::LiveBlocks() == 0);
    return 0;
}
