// Notes from chunks in frame order, and their formats: CSV, TSV, JSON,
// Audacity labels and a Standard MIDI File.
#include "output/note_list.h"
#include "run/text_escape.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <string>

#include "run/note_names.h"

namespace morvik_cli {

// Copying is deleted in the class, so one list holds the handle and it is destroyed once.
NoteList::~NoteList() { MKT_DestroyNoteTracker(tracker_); }

// The chunks arrive with their voicing decided, so only the tracker and the row length are
// prepared here. Add and Finish need both, so Start has to succeed first.
bool NoteList::Start(const TrackInfo& info, std::string& error) {
    // Tested before the 64-bit step is narrowed to the tracker's 32-bit field below.
    if (info.frameStep <= 0 || info.frameStep > INT32_MAX) {
        error = "the hop does not fit the note tracker";
        return false;
    }
    // The tracker's shortest hop (1 ms) is refused with the options
    // (CheckNoteHop, PlanFile); the tracker's own check stands behind it.
    MKT_NoteParam param{};
    param.sampleRate = info.sampleRate;
    param.frameStep = static_cast<int32_t>(info.frameStep);
    param.lowestNote = info.lowestNote;
    param.noteCount = info.noteCount;
    param.binsPerNote = info.binsPerNote;
    // firstCentre counts samples; the cast avoids an integer division, so 22050 at 44100 Hz gives
    // 0.5 s and not 0.
    param.firstSeconds = static_cast<double>(info.firstCentre) / info.sampleRate;
    const int32_t result = MKT_CreateNoteTracker(&param, &tracker_);
    if (result != MKT_OK) {
        // Only a lack of memory is told apart; every other refusal is reported as a matter of the
        // hop or the grid.
        error = result == MKT_ERR_MEMORY ? "out of memory for the note tracker"
                                            : "the hop or the grid does not fit the note tracker";
        return false;
    }
    // Spectrum values per frame, by which Add steps through chunk.spectrum: 88 notes of 3 bins
    // make 264.
    rowLength_ = static_cast<int64_t>(info.noteCount) * info.binsPerNote;
    return true;
}

// Nothing is buffered here: notes that run across pieces or chunks live in the tracker's state, so
// chunks have to come in frame order and without gaps.
bool NoteList::Add(const ChunkResult& chunk, std::string& error) {
    // Pushed in pieces whose note room fits 32 bits.
    constexpr int64_t kPiece = 1 << 16;
    for (int64_t first = 0; first < chunk.frameCount; first += kPiece) {
        // A chunk of 150000 frames goes in as 65536, 65536 and 18928. An empty chunk pushes
        // nothing and succeeds.
        const int32_t count = static_cast<int32_t>(std::min(kPiece, chunk.frameCount - first));
        // Two notes more than the frames pushed; the same figure is passed as the capacity below,
        // so change both together.
        scratch_.resize(static_cast<size_t>(count) + 2);
        int32_t written = 0;
        // first counts frames: the per-frame columns advance by it directly, the spectrum by whole
        // rows.
        if (MKT_PushNoteFrames(tracker_, chunk.voiced.data() + first, chunk.pitch.data() + first,
                               chunk.level.data() + first, chunk.spectrum.data() + first * rowLength_, count,
                               scratch_.data(), count + 2, &written) != MKT_OK) {
            error = "the note tracker refused the frames";
            return false;
        }
        // Taken over piece by piece, so the notes of earlier pieces stay in the list if a later
        // one is refused.
        notes_.insert(notes_.end(), scratch_.begin(), scratch_.begin() + written);
    }
    return true;
}

// Collects the notes that the tracker still holds open after the last frame. It has room for two,
// and written says how many came.
bool NoteList::Finish(std::string& error) {
    MKT_Note last[2];
    int32_t written = 0;
    if (MKT_FinishNotes(tracker_, last, 2, &written) != MKT_OK) {
        error = "the note tracker refused to finish";
        return false;
    }
    notes_.insert(notes_.end(), last, last + written);
    return true;
}

namespace {

// Seven bits per byte, highest group first, with the top bit marking that more bytes follow. The
// loop gathers the groups from the low end, hence the backward output: 200 becomes 81 48 in hex.
void PutVariable(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t bytes[5];
    int n = 0;
    bytes[n++] = value & 0x7f;
    while (value >>= 7) bytes[n++] = static_cast<uint8_t>((value & 0x7f) | 0x80);
    while (n > 0) out.push_back(bytes[--n]);
}

// Highest byte first, the byte order of Standard MIDI Files: 500 in two bytes is 01 f4.
void PutBig(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Milliseconds from seconds, rounded half up, kept within 0..2^27 (the
// largest delta a variable-length quantity holds is 2^28 - 1).
uint32_t TickOf(double seconds) {
    const double ms = std::floor(seconds * 1000.0 + 0.5);
    // The negated test sends NaN to 0 as well as zero and negative times.
    if (!(ms > 0.0)) return 0;
    // About 37 hours. Staying at 2^27 also leaves room for the extra tick that MidiFileOf may add
    // to a note's end.
    if (ms > 134217728.0) return 134217728u;
    return static_cast<uint32_t>(ms);  // in range: exact
}

}  // namespace

// Each note is split into an on and an off event, the events are put in time order, and their
// ticks are turned into deltas. The result is a complete file in memory, which WriteNotes writes
// in one call.
std::vector<uint8_t> MidiFileOf(const std::vector<MKT_Note>& notes) {
    struct Event {
        uint32_t tick;
        int order;  // note-offs before note-ons at the same tick
        uint8_t status, key, velocity;
    };
    std::vector<Event> events;
    for (const MKT_Note& n : notes) {
        if (n.note < 0 || n.note > 127) continue;  // no MIDI key for it
        const uint8_t key = static_cast<uint8_t>(n.note);
        // A note-on with velocity 0 would count as a note-off, and values above 127 do not fit a
        // MIDI data byte.
        const uint8_t velocity = static_cast<uint8_t>(std::max(1, std::min(127, n.velocity)));
        uint32_t on = TickOf(n.onsetSeconds), off = TickOf(n.offsetSeconds);
        // A note shorter than the rounding can land on one tick, say 1000 for both ends. Its off
        // would then sort before its on and leave the key sounding, so it gets a length of one
        // tick.
        if (off <= on) off = on + 1;
        events.push_back({on, 1, 0x90, key, velocity});
        events.push_back({off, 0, 0x80, key, 0});
    }
    // Offs carry order 0 and ons order 1, so where one note ends and the next begins on the same
    // key, the release comes first and does not cut the new note.
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    std::vector<uint8_t> track;
    // Tempo 500000 us per quarter with 500 ticks per quarter: a tick is 1 ms.
    const uint8_t tempo[] = {0x00, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20};
    track.insert(track.end(), tempo, tempo + sizeof tempo);
    uint32_t now = 0;
    for (const Event& e : events) {
        // Deltas count from the previous event, not from the start; the sorted ticks keep this
        // unsigned subtraction from wrapping.
        PutVariable(track, e.tick - now);
        now = e.tick;
        track.push_back(e.status);
        track.push_back(e.key);
        track.push_back(e.velocity);
    }
    // The end-of-track event must be the last one in the track and is counted in its length.
    const uint8_t end[] = {0x00, 0xff, 0x2f, 0x00};
    track.insert(track.end(), end, end + sizeof end);
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd'};
    // The header's length in bytes: the three 16-bit fields that follow.
    PutBig(file, 6, 4);
    PutBig(file, 0, 2);    // format 0: one track
    PutBig(file, 1, 2);    // one track
    PutBig(file, 500, 2);  // ticks per quarter note
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    // Known only now that all events are in, which is why the track has a buffer of its own.
    PutBig(file, static_cast<uint32_t>(track.size()), 4);
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

// Counts with the same key range that MidiFileOf skips by; the two tests must stay alike for the
// remark to be true. Two such notes in a list of 40 begin it as "2 notes of 40 outside".
std::string MidiLeftOutRemark(const std::vector<MKT_Note>& notes) {
    const size_t outside = static_cast<size_t>(
        std::count_if(notes.begin(), notes.end(), [](const MKT_Note& n) { return n.note < 0 || n.note > 127; }));
    if (outside == 0) return "";
    return std::to_string(outside) + (outside == 1 ? " note" : " notes") + " of " + std::to_string(notes.size()) +
           " outside MIDI keys 0..127 (C-1 to G9) left out of the MIDI file";
}

void WriteNotes(FILE* out, NoteFormat format, const TrackInfo& info, const std::vector<MKT_Note>& notes,
                bool withHeader) {
    // Without a header any format takes the Labels branch, which writes nothing, while the rows
    // below still follow the real format. MIDI and JSON need the header pass: MIDI's bytes are
    // written only there, and JSON's closing line expects its opening.
    switch (withHeader ? format : NoteFormat::Labels) {
        case NoteFormat::Midi: {
            const std::vector<uint8_t> bytes = MidiFileOf(notes);
            std::fwrite(bytes.data(), 1, bytes.size(), out);
            return;
        }
        case NoteFormat::Csv: std::fputs("onset_s,offset_s,note,name,cent,velocity\n", out); break;
        case NoteFormat::Tsv: std::fputs("onset_s\toffset_s\tnote\tname\tcent\tvelocity\n", out); break;
        case NoteFormat::Json:
            // The opening brace and the comma are supplied here, so JsonTrackMembers has to give
            // at least one member and no braces.
            std::fprintf(out, "{%s,\n \"note_count\": %zu,\n \"notes\": [", JsonTrackMembers(info).c_str(),
                         notes.size());
            break;
        case NoteFormat::Labels: break;
    }
    for (size_t i = 0; i < notes.size(); ++i) {
        const MKT_Note& n = notes[i];
        const std::string name = NoteName(n.note);
        switch (format) {
            case NoteFormat::Csv:
                std::fprintf(out, "%.6f,%.6f,%d,%s,%d,%d\n", n.onsetSeconds, n.offsetSeconds, n.note, name.c_str(),
                             n.cent, n.velocity);
                break;
            case NoteFormat::Tsv:
                std::fprintf(out, "%.6f\t%.6f\t%d\t%s\t%d\t%d\n", n.onsetSeconds, n.offsetSeconds, n.note,
                             name.c_str(), n.cent, n.velocity);
                break;
            case NoteFormat::Json:
                // Each object but the first brings the comma before it, so the list never ends in
                // one.
                std::fprintf(out,
                             "%s\n  {\"onset_s\": %.6f, \"offset_s\": %.6f, \"note\": %d, \"name\": %s, \"cent\": %d, "
                             "\"velocity\": %d}",
                             i ? "," : "", n.onsetSeconds, n.offsetSeconds, n.note, JsonString(name).c_str(), n.cent,
                             n.velocity);
                break;
            case NoteFormat::Labels:
                // A label line is start, end and text separated by tabs, without a header line.
                std::fprintf(out, "%.6f\t%.6f\t%s\n", n.onsetSeconds, n.offsetSeconds, name.c_str());
                break;
            case NoteFormat::Midi: break;
        }
    }
    if (format == NoteFormat::Json) std::fputs("]}\n", out);
}

}  // namespace morvik_cli
