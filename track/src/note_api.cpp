// Entry points of the notes section: argument checks, then the tracker of
// note_rule.cpp, fed one frame at a time.
#include <cmath>

#include "morvik_track.h"
#include "note_rule.h"

namespace {

// The shortest frame step is 1 ms, rounded down to whole samples
// (sampleRate / 1000): the ring grows with the square of the frame rate, and
// the rule's shortest durations (20 ms) need no finer frames.
bool ParamIsValid(const MKT_NoteParam* p) {
    return p != nullptr && p->sampleRate > 0 && p->frameStep > 0 && p->frameStep >= p->sampleRate / 1000 &&
           p->lowestNote >= -256 && p->lowestNote <= 256 &&
           p->noteCount >= 1 && p->noteCount <= 1024 && p->binsPerNote >= 1 && p->binsPerNote <= 20 &&
           std::isfinite(p->firstSeconds);
}

// The tracker's handle is its state: the cast keeps one allocation.
mkt::NoteState* StateOf(MKT_NoteTracker* tracker) { return reinterpret_cast<mkt::NoteState*>(tracker); }

}  // namespace

extern "C" {

MKT_API int32_t MKT_CALL MKT_CreateNoteTracker(const MKT_NoteParam* param, MKT_NoteTracker** tracker) {
    if (tracker == nullptr || !ParamIsValid(param)) return MKT_ERR_ARGUMENT;
    mkt::NoteState* state = mkt::CreateNoteState(*param);
    *tracker = reinterpret_cast<MKT_NoteTracker*>(state);
    return state ? MKT_OK : MKT_ERR_MEMORY;
}

MKT_API void MKT_CALL MKT_DestroyNoteTracker(MKT_NoteTracker* tracker) { mkt::DestroyNoteState(StateOf(tracker)); }

MKT_API int32_t MKT_CALL MKT_PushNoteFrames(MKT_NoteTracker* tracker, const uint8_t* voiced, const int32_t* pitch,
                                            const int32_t* level, const uint16_t* spectrum, int32_t frameCount,
                                            MKT_Note* notes, int32_t capacity, int32_t* written) {
    if (tracker == nullptr || written == nullptr || frameCount < 0) return MKT_ERR_ARGUMENT;
    // In 64 bits: frameCount + 2 cannot wrap.
    if (static_cast<int64_t>(capacity) < static_cast<int64_t>(frameCount) + 2) return MKT_ERR_ARGUMENT;
    if (frameCount > 0 && (voiced == nullptr || pitch == nullptr || level == nullptr || notes == nullptr)) {
        return MKT_ERR_ARGUMENT;
    }
    mkt::NoteState& state = *StateOf(tracker);
    const int64_t row = mkt::SpectrumRowLength(state);
    int32_t count = 0;
    for (int32_t k = 0; k < frameCount; ++k) {
        mkt::PushNoteFrame(state, voiced[k] != 0, pitch[k], level[k], spectrum ? spectrum + k * row : nullptr,
                           notes, count);
    }
    *written = count;
    return MKT_OK;
}

MKT_API int32_t MKT_CALL MKT_GetOpenNote(const MKT_NoteTracker* tracker, MKT_Note* note, int32_t* open) {
    if (tracker == nullptr || note == nullptr || open == nullptr) return MKT_ERR_ARGUMENT;
    MKT_Note peeked;
    *open = mkt::PeekOpenNote(*reinterpret_cast<const mkt::NoteState*>(tracker), peeked) ? 1 : 0;
    if (*open) *note = peeked;
    return MKT_OK;
}

MKT_API int32_t MKT_CALL MKT_FinishNotes(MKT_NoteTracker* tracker, MKT_Note* notes, int32_t capacity,
                                         int32_t* written) {
    if (tracker == nullptr || notes == nullptr || written == nullptr || capacity < 2) return MKT_ERR_ARGUMENT;
    int32_t count = 0;
    mkt::FinishNoteState(*StateOf(tracker), notes, count);
    *written = count;
    return MKT_OK;
}

}  // extern "C"
