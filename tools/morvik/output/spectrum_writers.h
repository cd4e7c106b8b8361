// The spectrum formats: CSV (a row per frame, a column per bin), a NumPy
// .npy array of uint16 (frames, bins), or an .npz archive holding that
// array as "spectrum" with "times" (seconds of each frame centre) and
// "bin_notes" (the note value of each bin). Rows are streamed as chunks
// arrive; an .npz is written without seeking, so it can go to a pipe.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "output/table_writers.h"
#include "run/chunked_analysis.h"

namespace morvik_cli {

enum class SpectrumFormat { Csv, Npy, Npz };

// The note value of spectrum bin i, the companion's (MKT_GetBinNotes).
double BinNote(int32_t lowestNote, int32_t binsPerNote, int32_t bin);

// One output's spectrum: Begin, Rows for every chunk in frame order, Finish.
class SpectrumWriter {
public:
    SpectrumWriter(SpectrumFormat format, const TrackInfo& info, FILE* out);

    // False with a message when the format cannot hold this spectrum (an
    // .npz is a plain ZIP archive of at most 4 GiB).
    static bool Fits(SpectrumFormat format, const TrackInfo& info, std::string& error);

    void Begin();
    // Appends the bytes of chunk's rows in format to out; reads only its
    // arguments, so chunks can be formatted on several threads at once.
    static void FormatRows(SpectrumFormat format, const TrackInfo& info, const ChunkResult& chunk, std::string& out);
    // Writes rows formatted by FormatRows, in frame order.
    void PutRows(const std::string& bytes);
    void Rows(const ChunkResult& chunk);
    void Finish();

private:
    struct Member {
        std::string name;
        uint64_t offset, size;
        uint32_t crc;
    };
    void Put(const void* data, size_t size);
    void StartMember(const std::string& name);
    void EndMember();

    SpectrumFormat format_;
    TrackInfo info_;
    FILE* out_;
    uint64_t written_ = 0;
    uint32_t crc_ = 0;
    std::vector<Member> members_;
};

}  // namespace morvik_cli
