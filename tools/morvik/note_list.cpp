// Notes from chunks in frame order, and their formats: CSV, TSV, JSON,
// Audacity labels and a Standard MIDI File.
#include "note_list.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>

#include "note_names.h"

namespace morvik_cli {

// The list owns the tracker handle that Start creates, and gives it back to the library here.
NoteList::~NoteList() { MKT_DestroyNoteTracker(tracker_); }

// Start fills the voicing settings, the context lengths, the tracker and the row length that Drain
// works with, so it has to succeed before Add or Finish is called.
bool NoteList::Start(const TrackInfo& info, std::string& error) {
    MKT_Defaults defaults;
    MKT_GetDefaults(&defaults);
    voicing_.sampleRate = info.sampleRate;
    voicing_.frameStep = static_cast<int32_t>(info.hopSamples);
    voicing_.threshold = defaults.voicingThreshold;
    int32_t before = 0, after = 0;
    // The range test comes first in the condition, so a hop outside 1..INT32_MAX never reaches the
    // library through the narrowed frameStep set above.
    if (info.hopSamples <= 0 || info.hopSamples > INT32_MAX ||
        MKT_GetVoicingContext(&voicing_, &before, &after) != MKT_OK) {
        error = "the hop does not fit the note tracker";
        return false;
    }
    // Context in frames: Drain holds back the newest after_ frames until their successors arrive,
    // and keeps before_ frames that were already pushed.
    before_ = before;
    after_ = after;
    MKT_NoteParam param{};
    param.sampleRate = info.sampleRate;
    param.frameStep = static_cast<int32_t>(info.hopSamples);
    param.lowestNote = info.lowestNote;
    param.noteCount = info.noteCount;
    param.binsPerNote = info.binsPerNote;
    // firstCentre counts samples, and the cast keeps the division from truncating: 22050 at 44100
    // Hz gives 0.5 s.
    param.firstSeconds = static_cast<double>(info.firstCentre) / info.sampleRate;
    const int32_t result = MKT_CreateNoteTracker(&param, &tracker_);
    if (result != MKT_OK) {
        error = result == MKT_ERR_MEMORY ? "out of memory for the note tracker" : "the grid does not fit the note tracker";
        return false;
    }
    // Spectrum values per frame, the stride of spectrum_: 88 notes of 3 bins make 264. It is 64
    // bits wide so that a frame offset times the stride is computed without 32-bit overflow.
    rowLength_ = static_cast<int64_t>(info.noteCount) * info.binsPerNote;
    return true;
}

// The four columns grow together, since Drain addresses all of them with one frame offset. A chunk
// therefore has to carry the same frames in each column and follow directly on the one before it.
bool NoteList::Add(const ChunkResult& chunk, std::string& error) {
    level_.insert(level_.end(), chunk.level.begin(), chunk.level.end());
    harmonic_.insert(harmonic_.end(), chunk.harmonic.begin(), chunk.harmonic.end());
    pitch_.insert(pitch_.end(), chunk.pitch.begin(), chunk.pitch.end());
    spectrum_.insert(spectrum_.end(), chunk.spectrum.begin(), chunk.spectrum.end());
    // Counted from the start of the run, not from the start of the buffers, which Drain trims.
    received_ += chunk.frameCount;
    return Drain(false, error);
}

// The frames held back for missing context are pushed first, with whatever context exists; only
// then can the tracker be asked for the notes it still has open.
bool NoteList::Finish(std::string& error) {
    if (!Drain(true, error)) return false;
    MKT_Note last[2];
    int32_t written = 0;
    if (MKT_FinishNotes(tracker_, last, 2, &written) != MKT_OK) {
        error = "the note tracker refused to finish";
        return false;
    }
    notes_.insert(notes_.end(), last, last + written);
    return true;
}

// Voicing and tracking of the frames whose context is complete; the
// buffers then keep only the context the next frames need.
bool NoteList::Drain(bool last, std::string& error) {
    // With 100 frames received, after_ 4 and pushed_ 60, frames 60..95 are ready and 4 wait. The
    // max covers a short start: 3 received with after_ 5 would give -2, and pushed_ keeps the
    // count at 0.
    const int64_t readyEnd = last ? received_ : std::max(pushed_, received_ - after_);
    const int64_t count = readyEnd - pushed_;
    if (count > 0) {
        const int64_t available = received_ - bufferFirst_;
        // bufferFirst_ is the run's frame number at index 0 of the buffers: if it is 50 and
        // pushed_ is 60, the first new frame sits at index 10.
        const int64_t offset = pushed_ - bufferFirst_;
        // count and offset are at most available, so this one limit keeps the casts below and
        // count + 2 within int32_t.
        if (available > INT32_MAX - 2) {
            error = "a chunk too long for the note tracker";
            return false;
        }
        voiced_.assign(static_cast<size_t>(count), 0);
        // The voicing sees the whole buffer, context included, but writes flags only for the count
        // frames from offset. voiced_ thus starts at the first new frame, which is why the push
        // below adds offset to the other columns and not to it.
        if (MKT_ComputeVoicing(level_.data(), harmonic_.data(), pitch_.data(), static_cast<int32_t>(available),
                               static_cast<int32_t>(offset), static_cast<int32_t>(count), &voicing_, nullptr,
                               voiced_.data()) != MKT_OK) {
            error = "the voicing could not be computed";
            return false;
        }
        // The room made here and the capacity passed to the tracker must agree; only the first
        // written entries are taken over.
        scratch_.resize(static_cast<size_t>(count + 2));
        int32_t written = 0;
        if (MKT_PushNoteFrames(tracker_, voiced_.data(), pitch_.data() + offset, level_.data() + offset,
                               spectrum_.data() + offset * rowLength_, static_cast<int32_t>(count),
                               scratch_.data(), static_cast<int32_t>(count + 2), &written) != MKT_OK) {
            error = "the note tracker refused the frames";
            return false;
        }
        notes_.insert(notes_.end(), scratch_.begin(), scratch_.begin() + written);
        // Moved only after both library calls succeeded, so pushed_ counts just the frames the
        // tracker accepted.
        pushed_ = readyEnd;
    }
    // With pushed_ 96, before_ 10 and bufferFirst_ 50, frames from 86 on stay and 36 are dropped.
    // The max stops the start from moving back while fewer than before_ frames have been pushed.
    const int64_t keepFrom = std::max(bufferFirst_, pushed_ - before_);
    const size_t drop = static_cast<size_t>(keepFrom - bufferFirst_);
    if (drop > 0) {
        // The columns must lose the same frames, the spectrum a whole row for each, and
        // bufferFirst_ must move with them, or the next offset would point at the wrong frames.
        level_.erase(level_.begin(), level_.begin() + drop);
        harmonic_.erase(harmonic_.begin(), harmonic_.begin() + drop);
        pitch_.erase(pitch_.begin(), pitch_.begin() + drop);
        spectrum_.erase(spectrum_.begin(), spectrum_.begin() + drop * rowLength_);
        bufferFirst_ = keepFrom;
    }
    return true;
}

namespace {

// A MIDI variable-length quantity has seven bits per byte, highest group first, with the top bit
// set on every byte but the last. The groups are collected lowest first and emitted backwards: 200
// becomes 81 48 in hex. Five bytes hold any 32-bit value.
void PutVariable(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t bytes[5];
    int n = 0;
    bytes[n++] = value & 0x7f;
    while (value >>= 7) bytes[n++] = static_cast<uint8_t>((value & 0x7f) | 0x80);
    while (n > 0) out.push_back(bytes[--n]);
}

// Big-endian, as Standard MIDI Files require: 500 in two bytes is 01 f4.
void PutBig(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Milliseconds from seconds, rounded half up, kept within 0..2^27 (the
// largest delta a variable-length quantity holds is 2^28 - 1).
uint32_t TickOf(double seconds) {
    const double ms = std::floor(seconds * 1000.0 + 0.5);
    // Written as a negation so that NaN, for which every comparison is false, also gives 0.
    if (!(ms > 0.0)) return 0;
    if (ms > 134217728.0) return 134217728u;
    return static_cast<uint32_t>(ms);  // in range: exact
}

}  // namespace

// Notes become separate on and off events, which are sorted by time and then written as
// differences between neighbours. The track is built before the file header because its chunk
// states its length up front.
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
        // At least 1, because a note-on with velocity 0 means note-off in MIDI; at most 127,
        // because data bytes have seven bits.
        const uint8_t velocity = static_cast<uint8_t>(std::max(1, std::min(127, n.velocity)));
        uint32_t on = TickOf(n.onsetSeconds), off = TickOf(n.offsetSeconds);
        // Onset 1.0001 s and offset 1.0003 s both round to tick 1000. Since offs sort before ons
        // at one tick, the note would be released before it starts and then hang; the off goes to
        // 1001 instead.
        if (off <= on) off = on + 1;
        events.push_back({on, 1, 0x90, key, velocity});
        events.push_back({off, 0, 0x80, key, 0});
    }
    // A key that is repeated without a gap is thus released before it is struck again. The stable
    // sort keeps the list's order among equal events.
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    std::vector<uint8_t> track;
    // Tempo 500000 us per quarter with 500 ticks per quarter: a tick is 1 ms.
    const uint8_t tempo[] = {0x00, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20};
    track.insert(track.end(), tempo, tempo + sizeof tempo);
    uint32_t now = 0;
    for (const Event& e : events) {
        // The sort guarantees that ticks do not decrease, so the unsigned difference cannot wrap:
        // ticks 1000 and 1500 give deltas 1000 and 500.
        PutVariable(track, e.tick - now);
        now = e.tick;
        track.push_back(e.status);
        track.push_back(e.key);
        track.push_back(e.velocity);
    }
    // The end-of-track event, which must close every MIDI track, with a delta of 0.
    const uint8_t end[] = {0x00, 0xff, 0x2f, 0x00};
    track.insert(track.end(), end, end + sizeof end);
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd'};
    PutBig(file, 6, 4);
    PutBig(file, 0, 2);    // format 0: one track
    PutBig(file, 1, 2);    // one track
    PutBig(file, 500, 2);  // ticks per quarter note
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    PutBig(file, static_cast<uint32_t>(track.size()), 4);
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

// The first switch writes what precedes the rows, the loop one row per note. MIDI is binary and
// complete after the first switch, so it returns there.
void WriteNotes(FILE* out, NoteFormat format, const TrackInfo& info, const std::vector<MKT_Note>& notes) {
    switch (format) {
        case NoteFormat::Midi: {
            const std::vector<uint8_t> bytes = MidiFileOf(notes);
            std::fwrite(bytes.data(), 1, bytes.size(), out);
            return;
        }
        case NoteFormat::Csv: std::fputs("onset_s,offset_s,note,name,cent,velocity\n", out); break;
        case NoteFormat::Tsv: std::fputs("onset_s\toffset_s\tnote\tname\tcent\tvelocity\n", out); break;
        case NoteFormat::Json:
            // Seventeen significant digits let a reader recover the same double. No quotes stand
            // round %s because JsonString has to supply them.
            std::fprintf(out,
                         "{\"file\": %s, \"sample_rate\": %d, \"hop_samples\": %" PRId64
                         ", \"ref_hz\": %.17g, \"note_count\": %zu,\n \"notes\": [",
                         JsonString(info.file).c_str(), info.sampleRate, info.hopSamples, info.refFreq,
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
                // The comma goes before each object but the first, so none trails the last one and
                // an empty list still closes as a valid array.
                std::fprintf(out,
                             "%s\n  {\"onset_s\": %.6f, \"offset_s\": %.6f, \"note\": %d, \"name\": %s, \"cent\": %d, "
                             "\"velocity\": %d}",
                             i ? "," : "", n.onsetSeconds, n.offsetSeconds, n.note, JsonString(name).c_str(), n.cent,
                             n.velocity);
                break;
            case NoteFormat::Labels:
                std::fprintf(out, "%.6f\t%.6f\t%s\n", n.onsetSeconds, n.offsetSeconds, name.c_str());
                break;
            // Unreachable, as MIDI returned above; the case keeps the switch complete.
            case NoteFormat::Midi: break;
        }
    }
    if (format == NoteFormat::Json) std::fputs("]}\n", out);
}

}  // namespace morvik_cli
