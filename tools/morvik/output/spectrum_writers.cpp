// Spectrum output. The .npy header follows format version 1.0; the .npz is
// a ZIP archive of stored (uncompressed) members, each followed by a data
// descriptor with its CRC-32, then the central directory.
#include "output/spectrum_writers.h"

#include <cinttypes>
#include <cstring>

#include "morvik_track.h"

namespace morvik_cli {

namespace {

// The largest value a 32-bit field can hold, 4294967295. Fits compares its estimate with it, and
// Le32 relies on that check because it writes only the low four bytes.
constexpr uint64_t kZipLimit = 0xFFFFFFFFu;  // sizes and offsets of a ZIP archive without its 64-bit extension

// Shortest of %.3f without trailing zeros: 36, 35.6, 36.333.
std::string ShortNumber(double value) {
    // For 36 the text runs "36.000", then "36.", then "36". The decimal point stops the loop, so
    // 100 keeps its own zeros. A tiny negative value such as -0.0001 prints as "-0.000" and would
    // end as "-0", hence the last test.
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    if (s == "-0") s = "0";
    return s;
}

// Magic, version 1.0, little-endian header length, then a Python dict
// padded with spaces and a newline to a multiple of 64 bytes in all.
std::string NpyHeader(const char* descr, const std::string& shape) {
    // With "<u2" and "(100, 480)" the dict is 63 characters. Adding 10 for the prefix and 1 for
    // the newline gives 74, so 54 spaces bring the whole to 128. The stored length is then 118:
    // dict, padding and newline, without the prefix.
    std::string header = std::string("{'descr': '") + descr + "', 'fortran_order': False, 'shape': " + shape + ", }";
    const size_t fixed = 10;
    while ((fixed + header.size() + 1) % 64 != 0) header += ' ';
    header += '\n';
    const uint16_t length = static_cast<uint16_t>(header.size());
    const char prefix[10] = {'\x93', 'N', 'U', 'M', 'P', 'Y', 1, 0, static_cast<char>(length & 0xff),
                             static_cast<char>(length >> 8)};
    return std::string(prefix, sizeof prefix) + header;
}

// Frames come first, so the array is row-major with one row per frame, the order in which
// FormatRows emits values.
std::string SpectrumShape(const TrackInfo& info) {
    return "(" + std::to_string(info.frameCount) + ", " + std::to_string(info.noteCount * info.binsPerNote) + ")";
}

// The comma after the number makes Python read a one-element tuple; "(5)" would be a plain
// integer.
std::string VectorShape(int64_t n) { return "(" + std::to_string(n) + ",)"; }

// Table-driven CRC-32, one byte per step. Inverting on entry and again on exit lets calls be
// chained: start with 0, pass the previous result back in, and the outcome equals one call over
// the joined data. Put depends on this. The table is built once, on first use.
uint32_t Crc32(uint32_t crc, const unsigned char* data, size_t size) {
    static const auto table = [] {
        struct Table { uint32_t v[256]; } t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t.v[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) crc = table.v[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
    return ~crc;
}

void Le16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>((v >> 8) & 0xff);
}

// Shifts make the byte order independent of the host. Bits above the low 32 are dropped.
void Le32(std::string& out, uint64_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// Copies the bit pattern through an integer, so the shifts give little-endian bytes on a host of
// either order. out must have room for 8 bytes.
void LeDouble(unsigned char* out, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 8; ++i) out[i] = static_cast<unsigned char>(bits >> (8 * i));
}

// Year since 1980 in the bits from 9 up, month in bits 5 to 8, day in bits 0 to 4, giving 33.
// Members carry this fixed date, so the archive's bytes do not depend on the clock.
constexpr uint32_t kDosDate = (0 << 9) | (1 << 5) | 1;  // 1980-01-01, the earliest a ZIP date can say
constexpr uint32_t kFlagDescriptor = 0x0008;          // CRC and sizes follow the data

}  // namespace

// Both the CSV column heads and bin_notes.npy take their values from here, so they describe the
// same grid; the CSV rounds them to three decimals.
double BinNote(int32_t lowestNote, int32_t binsPerNote, int32_t bin) {
    double note = 0.0;
    MKT_GetBinNotes(lowestNote, binsPerNote, bin, 1, &note);  // the grid is checked (MKT_ResolveSettings)
    return note;
}

// Keeps its own copy of info but only borrows out: the stream must outlive the writer, which
// neither closes nor flushes it.
SpectrumWriter::SpectrumWriter(SpectrumFormat format, const TrackInfo& info, FILE* out)
    : format_(format), info_(info), out_(out) {}

// Static, so it can be asked before a writer exists or a byte is written.
bool SpectrumWriter::Fits(SpectrumFormat format, const TrackInfo& info, std::string& error) {
    if (format != SpectrumFormat::Npz) return true;
    const uint64_t row = static_cast<uint64_t>(info.noteCount) * info.binsPerNote;
    const uint64_t frames = static_cast<uint64_t>(info.frameCount);
    // Two bytes per spectrum value, eight per frame time and eight per bin note, plus a flat
    // allowance for the rest. For 2200000 frames of 1000 bins this is 4417609792, which is over
    // the limit and is reported as 4212 MiB. The casts to 64 bits above keep the products from
    // wrapping.
    const uint64_t total = frames * row * 2 + frames * 8 + row * 8 + 3 * 256 + 1024;  // data, headers, directory
    if (total > kZipLimit) {
        error = "this spectrum takes about " + std::to_string(total >> 20) +
                " MiB, more than an .npz holds (4 GiB); write .npy instead";
        return false;
    }
    return true;
}

// Member contents must pass through here so that the CRC covers them; ZIP headers and descriptors
// go straight to fwrite and only advance written_. A failed write shows in the stream's error
// flag, which OutputTarget tests in CheckWrites and Commit.
void SpectrumWriter::Put(const void* data, size_t size) {
    std::fwrite(data, 1, size, out_);
    if (format_ == SpectrumFormat::Npz) crc_ = Crc32(crc_, static_cast<const unsigned char*>(data), size);
    written_ += size;
}

void SpectrumWriter::StartMember(const std::string& name) {
    // The offset is taken before the header is written, since the directory must point at the
    // header. It counts from this writer's first byte, so an archive should start at the beginning
    // of its output.
    members_.push_back(Member{name, written_, 0, 0});
    std::string header;
    Le32(header, 0x04034b50);
    Le16(header, 20);  // version needed: 2.0
    Le16(header, kFlagDescriptor);
    Le16(header, 0);  // stored
    Le16(header, 0);
    Le16(header, kDosDate);
    Le32(header, 0);  // CRC and sizes: in the descriptor
    Le32(header, 0);
    Le32(header, 0);
    Le16(header, static_cast<uint32_t>(name.size()));
    Le16(header, 0);
    header += name;
    std::fwrite(header.data(), 1, header.size(), out_);
    written_ += header.size();
    crc_ = 0;
}

void SpectrumWriter::EndMember() {
    Member& m = members_.back();
    // 30 is the fixed part of the local header. For times.npy with 100 frames at offset 0,
    // written_ is 967 here, and 967 - 0 - 30 - 9 leaves 928: a 128-byte .npy header and 800 bytes
    // of times.
    m.size = written_ - m.offset - 30 - m.name.size();
    m.crc = crc_;
    std::string descriptor;
    Le32(descriptor, 0x08074b50);
    Le32(descriptor, m.crc);
    Le32(descriptor, m.size);
    Le32(descriptor, m.size);
    std::fwrite(descriptor.data(), 1, descriptor.size(), out_);
    written_ += descriptor.size();
}

// Must run once before any rows. The array headers state info_.frameCount up front and are never
// rewritten, so the chunks that follow have to add up to exactly that many frames.
void SpectrumWriter::Begin() {
    const int32_t row = info_.noteCount * info_.binsPerNote;
    switch (format_) {
        case SpectrumFormat::Csv:
            std::fputs("time_s", out_);
            for (int32_t i = 0; i < row; ++i) {
                std::fprintf(out_, ",%s", ShortNumber(BinNote(info_.lowestNote, info_.binsPerNote, i)).c_str());
            }
            std::fputc('\n', out_);
            return;
        case SpectrumFormat::Npy: {
            const std::string header = NpyHeader("<u2", SpectrumShape(info_));
            Put(header.data(), header.size());
            return;
        }
        case SpectrumFormat::Npz: break;
    }
    // The axes first: they are known before any frame is analysed.
    StartMember("times.npy");
    std::string header = NpyHeader("<f8", VectorShape(info_.frameCount));
    Put(header.data(), header.size());
    unsigned char block[8 * 1024];
    // Fills the block with up to 1024 times per Put. k advances in the inner loop, and the last
    // block may be shorter.
    for (int64_t k = 0; k < info_.frameCount;) {
        size_t used = 0;
        for (; k < info_.frameCount && used < sizeof block; ++k, used += 8) LeDouble(block + used, FrameTime(info_, k));
        Put(block, used);
    }
    EndMember();
    StartMember("bin_notes.npy");
    header = NpyHeader("<f8", VectorShape(row));
    Put(header.data(), header.size());
    for (int32_t i = 0; i < row; ++i) {
        LeDouble(block, BinNote(info_.lowestNote, info_.binsPerNote, i));
        Put(block, 8);
    }
    EndMember();
    // This member is left open: PutRows supplies its data and Finish ends it.
    StartMember("spectrum.npy");
    header = NpyHeader("<u2", SpectrumShape(info_));
    Put(header.data(), header.size());
}

// Adds to out without clearing it. The CSV branch follows chunk.frameCount, while the binary
// branch copies the whole of chunk.spectrum, so the two must agree: frameCount times row values.
void SpectrumWriter::FormatRows(SpectrumFormat format, const TrackInfo& info, const ChunkResult& chunk,
                                std::string& out) {
    const int64_t row = static_cast<int64_t>(info.noteCount) * info.binsPerNote;
    if (format == SpectrumFormat::Csv) {
        for (int64_t k = 0; k < chunk.frameCount; ++k) {
            AppendFormatted(out, "%.6f", FrameTime(info, chunk.firstFrame + k));
            const uint16_t* values = chunk.spectrum.data() + k * row;
            for (int64_t i = 0; i < row; ++i) {
                // ",%u" without printf: the values are most of the bytes.
                char digits[8];
                // Digits are filled in from the end of the buffer: 407 stores 7, 0, 4 and then the
                // comma, giving ",407". The do loop makes 0 print one digit, and 65535 needs six
                // characters of the eight.
                char* end = digits + sizeof digits;
                char* p = end;
                unsigned v = values[i];
                do {
                    *--p = static_cast<char>('0' + v % 10);
                    v /= 10;
                } while (v != 0);
                *--p = ',';
                out.append(p, static_cast<size_t>(end - p));
            }
            out.push_back('\n');
        }
        return;
    }
    // '<u2': little-endian whatever the host.
    const size_t at = out.size();
    out.resize(at + chunk.spectrum.size() * 2);
    for (size_t i = 0; i < chunk.spectrum.size(); ++i) {
        // 300 is 0x012C and becomes the bytes 2C 01.
        out[at + 2 * i] = static_cast<char>(chunk.spectrum[i] & 0xff);
        out[at + 2 * i + 1] = static_cast<char>(chunk.spectrum[i] >> 8);
    }
}

// Blocks formatted on several threads must be handed over one at a time in frame order, because
// the running CRC and byte count change here.
void SpectrumWriter::PutRows(const std::string& bytes) { Put(bytes.data(), bytes.size()); }

void SpectrumWriter::Rows(const ChunkResult& chunk) {
    std::string bytes;
    FormatRows(format_, info_, chunk, bytes);
    PutRows(bytes);
}

// CSV and .npy need no trailer. For .npz, EndMember has to come first: it fills in the last
// member's size and CRC and moves written_ to where the directory starts.
void SpectrumWriter::Finish() {
    if (format_ != SpectrumFormat::Npz) return;
    EndMember();
    const uint64_t directoryStart = written_;
    std::string directory;
    for (const Member& m : members_) {
        Le32(directory, 0x02014b50);
        Le16(directory, 20);  // made by: 2.0, MS-DOS attributes
        Le16(directory, 20);
        Le16(directory, kFlagDescriptor);
        Le16(directory, 0);
        Le16(directory, 0);
        Le16(directory, kDosDate);
        Le32(directory, m.crc);
        Le32(directory, m.size);
        Le32(directory, m.size);
        Le16(directory, static_cast<uint32_t>(m.name.size()));
        Le16(directory, 0);  // extra
        Le16(directory, 0);  // comment
        Le16(directory, 0);  // disk
        Le16(directory, 0);  // internal attributes
        Le32(directory, 0);  // external attributes
        Le32(directory, m.offset);
        directory += m.name;
    }
    Le32(directory, 0x06054b50);
    Le16(directory, 0);
    Le16(directory, 0);
    Le16(directory, static_cast<uint32_t>(members_.size()));
    Le16(directory, static_cast<uint32_t>(members_.size()));
    // The size is read before this field is appended, when the end record already holds 12 bytes.
    // With the three members the text is 184 bytes long, so 172 is stored.
    Le32(directory, directory.size() - 4 - 2 - 2 - 2 - 2);  // the central directory alone
    Le32(directory, directoryStart);
    Le16(directory, 0);
    std::fwrite(directory.data(), 1, directory.size(), out_);
    written_ += directory.size();
}

}  // namespace morvik_cli
