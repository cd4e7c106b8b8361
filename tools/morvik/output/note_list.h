// Notes of one file from its voiced chunks (a VoicingStream's output) in
// frame order, through the companion library's note tracker. Memory: the
// tracker's bounded state and the notes found.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "morvik_track.h"
#include "output/table_writers.h"
#include "run/chunked_analysis.h"

namespace morvik_cli {

class NoteList {
public:
    NoteList() = default;
    ~NoteList();
    NoteList(const NoteList&) = delete;
    NoteList& operator=(const NoteList&) = delete;

    // False with a message when the tracker cannot be made.
    bool Start(const TrackInfo& info, std::string& error);
    bool Add(const ChunkResult& chunk, std::string& error);
    // Ends the run; notes() is then complete.
    bool Finish(std::string& error);
    const std::vector<MKT_Note>& Notes() const { return notes_; }

private:
    MKT_NoteTracker* tracker_ = nullptr;
    int64_t rowLength_ = 0;
    std::vector<MKT_Note> notes_, scratch_;
};

enum class NoteFormat { Csv, Tsv, Json, Labels, Midi };

// The whole list in one format. MIDI: a Standard MIDI File of one track,
// 1000 ticks per second (a quarter of 500 ticks at 120 beats per minute).
// withHeader false: only the rows (CSV, TSV and labels; a live stream
// writes its notes as they become final).
void WriteNotes(FILE* out, NoteFormat format, const TrackInfo& info, const std::vector<MKT_Note>& notes,
                bool withHeader = true);

// The bytes of the MIDI file (for the writer and the tests). Notes outside
// MIDI's keys 0..127 have no place in it and are left out.
std::vector<uint8_t> MidiFileOf(const std::vector<MKT_Note>& notes);

// What a MIDI file of these notes leaves out, for stderr ("" when nothing):
// "3 notes outside MIDI keys 0..127 (C-1 to G9) left out of the MIDI file".
std::string MidiLeftOutRemark(const std::vector<MKT_Note>& notes);

}  // namespace morvik_cli
