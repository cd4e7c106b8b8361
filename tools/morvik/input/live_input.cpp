// The live path: the WAV header parsed here (libsndfile would want to seek),
// the samples read as they come and fed to an MKT_Stream, and every frame
// the stream hands back written at once and flushed.
#include "input/live_input.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>

#include "input/sound_file.h"
#include "input/sound_header.h"
#include "morvik_track.h"
#include "output/note_list.h"
#include "output/output_target.h"
#include "output/table_writers.h"
#include "output/temporary_files.h"
#include "run/chunked_analysis.h"
#include "run/exit_codes.h"
#include "run/note_names.h"
#include "run/text_escape.h"

namespace morvik_cli {

namespace {

// Reads exactly size bytes (fewer only at the end of the stream), appending
// them to consumed; false on a read error or an early end.
bool ReadExactly(int fd, size_t size, std::vector<char>& consumed) {
    const size_t start = consumed.size();
    consumed.resize(start + size);
    size_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd, consumed.data() + start + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            consumed.resize(start + got);
            return false;
        }
        got += static_cast<size_t>(n);
    }
    return true;
}

uint32_t Le32(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}
uint16_t Le16(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}

// A source of sample frames in the library's format: appends what it has
// to out (at least one frame unless the sound has ended), sets drained when
// no more input is ready at once (a paced live input has caught up); false
// with a message on a read error.
using FrameSource =
    std::function<bool(std::vector<uint8_t>& out, bool& ended, bool& drained, std::string& error)>;

// The arrays a stream hands its frames back in, grown to each call's
// capacity and kept for the next.
struct StreamArrays {
    size_t rowSize = 0;
    bool withSpectrum = false;
    std::vector<uint16_t> spectrum;
    std::vector<int32_t> pitch, level, harmonic;
    std::vector<double> confidence;
    std::vector<uint8_t> voiced;
};

MKT_StreamFrames RoomFor(StreamArrays& a, int64_t capacity) {
    const size_t n = static_cast<size_t>(std::max<int64_t>(1, capacity));
    if (a.pitch.size() < n) {
        a.pitch.resize(n);
        a.level.resize(n);
        a.harmonic.resize(n);
        a.confidence.resize(n);
        a.voiced.resize(n);
        if (a.withSpectrum) a.spectrum.resize(n * a.rowSize);
    }
    MKT_StreamFrames out{};
    out.spectrum = a.spectrum.empty() ? nullptr : a.spectrum.data();
    out.pitch = a.pitch.data();
    out.level = a.level.data();
    out.harmonic = a.harmonic.data();
    out.confidence = a.confidence.data();
    out.voiced = a.voiced.data();
    out.capacity = static_cast<int32_t>(std::min<int64_t>(capacity, INT32_MAX));
    return out;
}

// The frames a stream handed back, as the writers take them.
ChunkResult ChunkOf(const MKT_StreamFrames& out, const StreamArrays& a) {
    ChunkResult c;
    const size_t n = static_cast<size_t>(out.written);
    c.firstFrame = out.firstFrame;
    c.frameCount = out.written;
    c.pitch.assign(a.pitch.begin(), a.pitch.begin() + n);
    c.level.assign(a.level.begin(), a.level.begin() + n);
    c.harmonic.assign(a.harmonic.begin(), a.harmonic.begin() + n);
    c.confidence.assign(a.confidence.begin(), a.confidence.begin() + n);
    c.voiced.assign(a.voiced.begin(), a.voiced.begin() + n);
    if (!a.spectrum.empty()) c.spectrum.assign(a.spectrum.begin(), a.spectrum.begin() + n * a.rowSize);
    return c;
}

// The columns of the terminal on standard output (80 when it does not say).
int32_t TerminalColumns() {
    struct winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

// The tuner's line: note, deviation in cents as a bar, level. On a
// terminal (columns > 0) the line fits in columns - 1 (the last column
// would wrap on some terminals): the bar narrows, then the level goes, then
// the bar, then the line is cut.
std::string TuneLine(const TrackInfo& info, int64_t frame, int32_t cent, int32_t level, bool voiced, int32_t columns) {
    const double db = level > 0 ? 20.0 * std::log10(static_cast<double>(level) / 65535.0) : -120.0;
    char text[256];
    const double t = FrameTime(info, frame);
    // The nearest note and the cents from it, -50..+49, as the companion names them.
    const NearestNote nearest = NearestNoteOf(cent);
    const int32_t off = nearest.cents;
    if (columns <= 0) {
        if (!voiced) std::snprintf(text, sizeof text, "%.3f\t--\t\t%.1f", t, db);
        else std::snprintf(text, sizeof text, "%.3f\t%s\t%+d\t%.1f", t, nearest.name.c_str(), off, db);
        return text;
    }
    char head[64], tail[32];
    if (voiced) std::snprintf(head, sizeof head, "  %-4s %+3d cents", nearest.name.c_str(), off);
    else std::snprintf(head, sizeof head, "  --   %-9s", "");
    std::snprintf(tail, sizeof tail, " level %6.1f dB", db);
    const size_t room = static_cast<size_t>(std::max(1, columns - 1));
    const size_t fixed = std::strlen(head) + 3;  // " [" and "]"
    constexpr size_t kWidestBar = 41;             // -50..+50 cents, 2.5 cents a column
    constexpr size_t kNarrowestBar = 11;          // 10 cents a column
    bool withLevel = true;
    size_t width = room >= fixed + std::strlen(tail) ? room - fixed - std::strlen(tail) : 0;
    if (width < kNarrowestBar) {
        withLevel = false;
        width = room >= fixed ? room - fixed : 0;
    }
    width = std::min(kWidestBar, width);
    if (width % 2 == 0 && width > 0) --width;  // odd: a centre column
    std::string line = head;
    if (width >= kNarrowestBar) {
        const int32_t last = static_cast<int32_t>(width) - 1;
        std::string bar(width, voiced ? '-' : ' ');
        if (voiced) {
            bar[static_cast<size_t>(last / 2)] = '|';
            const int32_t at = std::max(0, std::min(last, last / 2 + static_cast<int32_t>(std::lround(off * last / 100.0))));
            bar[static_cast<size_t>(at)] = '#';
        }
        line += " [" + bar + "]";
    }
    if (withLevel) line += tail;
    if (line.size() > room) line.resize(room);
    return line;
}

// The signal's name, as a user knows it.
const char* SignalName(int signalNumber) {
    return signalNumber == SIGINT ? "SIGINT" : signalNumber == SIGTERM ? "SIGTERM" : "SIGHUP";
}

// What a stream run writes, in which format, and how far it has got.
struct LiveOutput {
    LiveKind kind;
    TrackInfo info;
    FILE* f = nullptr;
    bool terminal = false;
    PitchFormat pitchFormat = PitchFormat::Csv;
    NoteFormat noteFormat = NoteFormat::Csv;
    bool notesAtEnd = false;  // JSON and MIDI: written whole at the end
    NoteList notes;
    size_t notesWritten = 0;
    int64_t framesWritten = 0, linesWritten = 0, samplesFed = 0;
};

// The formats of the run and the header lines, written at once.
bool StartOutput(LiveOutput& o, const std::string& output, const std::string& format, std::string& why) {
    o.terminal = o.kind == LiveKind::Tune && IsStandardOutput(output) && isatty(STDOUT_FILENO);
    o.pitchFormat = format == "tsv" ? PitchFormat::Tsv : PitchFormat::Csv;
    o.noteFormat = format == "tsv"      ? NoteFormat::Tsv
                   : format == "labels" ? NoteFormat::Labels
                   : format == "json"   ? NoteFormat::Json
                   : format == "mid"    ? NoteFormat::Midi
                                        : NoteFormat::Csv;
    // JSON and MIDI are written whole at the end (their headers hold counts
    // and lengths); the other note formats row by row.
    o.notesAtEnd = o.noteFormat == NoteFormat::Json || o.noteFormat == NoteFormat::Midi;
    if (o.kind == LiveKind::Pitch) WritePitchHeader(o.f, o.pitchFormat, o.info);
    if (o.kind == LiveKind::Notes) {
        if (!o.notes.Start(o.info, why)) return false;
        if (!o.notesAtEnd) WriteNotes(o.f, o.noteFormat, o.info, {});  // the header line (labels have none)
    }
    std::fflush(o.f);
    return true;
}

// The frames handed back: pitch rows, the notes they made final, or the
// tuner's lines; flushed at once.
bool WriteFrames(LiveOutput& o, const MKT_StreamFrames& out, const StreamArrays& arrays, OutputTarget& target,
                 std::string& why) {
    if (out.written == 0) return true;
    const ChunkResult chunk = ChunkOf(out, arrays);
    o.framesWritten = chunk.firstFrame + chunk.frameCount;
    if (o.kind == LiveKind::Pitch) {
        std::string rows;
        FormatPitchRows(rows, o.pitchFormat, o.info, chunk);
        std::fwrite(rows.data(), 1, rows.size(), o.f);
    } else if (o.kind == LiveKind::Notes) {
        if (!o.notes.Add(chunk, why)) return false;
        const std::vector<MKT_Note>& all = o.notes.Notes();
        if (!o.notesAtEnd && all.size() > o.notesWritten) {
            WriteNotes(o.f, o.noteFormat, o.info, std::vector<MKT_Note>(all.begin() + o.notesWritten, all.end()),
                       false);
            o.notesWritten = all.size();
        }
    } else {
        // A terminal shows the newest frame, redrawn in place; other
        // outputs get a line per frame.
        const int64_t from = o.terminal ? chunk.frameCount - 1 : 0;
        // The voicing is the companion's live rule (MKT_STREAM_LIVE).
        for (int64_t k = from; k < chunk.frameCount; ++k) {
            const std::string line = TuneLine(o.info, chunk.firstFrame + k, chunk.pitch[k], chunk.level[k],
                                              chunk.voiced[k] != 0, o.terminal ? TerminalColumns() : 0);
            std::fprintf(o.f, o.terminal ? "\r\033[K%s" : "%s\n", line.c_str());
            ++o.linesWritten;
        }
    }
    std::fflush(o.f);
    return target.CheckWrites(why);
}

// Feeds the source's samples until it ends, writing the frames each feed
// (and, whenever the input has caught up, a flush) hands back.
bool FeedSource(MKT_Stream* stream, int64_t frameBytes, const FrameSource& source, LiveOutput& o,
                StreamArrays& arrays, OutputTarget& target, bool& readAny, std::string& why) {
    std::vector<uint8_t> bytes;
    bool ended = false;
    while (!ended) {
        bool drained = false;
        if (!source(bytes, ended, drained, why)) return false;
        const int64_t frames = static_cast<int64_t>(bytes.size()) / frameBytes;
        int64_t capacity = 0;
        if (frames > 0) {
            readAny = true;
            MKT_GetStreamCapacity(stream, frames, &capacity);
            MKT_StreamFrames out = RoomFor(arrays, capacity);
            const int32_t fed = MKT_FeedStream(stream, bytes.data(), frames, &out);
            o.samplesFed += frames;
            if (fed != MKT_OK) {
                why = fed == MKT_ERR_MEMORY ? "analysis failed: not enough memory" : "the stream refused a block";
                return false;
            }
            bytes.erase(bytes.begin(), bytes.begin() + frames * frameBytes);
            if (!WriteFrames(o, out, arrays, target, why)) return false;
        }
        // (Also after a read of part of a frame only: the frames before it
        // must not wait for the rest.)
        if (!drained || ended) continue;
        // The input has caught up: the frames final by now come out without
        // waiting for their batch (a fast input keeps the large batches).
        MKT_GetStreamCapacity(stream, 0, &capacity);
        MKT_StreamFrames flushed = RoomFor(arrays, capacity);
        const int32_t done = MKT_FlushStream(stream, &flushed);
        if (done != MKT_OK) {
            why = done == MKT_ERR_MEMORY ? "analysis failed: not enough memory" : "the stream refused a flush";
            return false;
        }
        if (!WriteFrames(o, flushed, arrays, target, why)) return false;
    }
    return true;
}

// The frames still open at the end of the sound.
bool FinishFrames(MKT_Stream* stream, LiveOutput& o, StreamArrays& arrays, OutputTarget& target, std::string& why) {
    for (;;) {
        MKT_StreamFrames out = RoomFor(arrays, 4096);
        const int32_t done = MKT_FinishStream(stream, &out);
        if (done != MKT_OK) {
            why = done == MKT_ERR_MEMORY ? "analysis failed: not enough memory" : "the sound holds no samples";
            return false;
        }
        if (!WriteFrames(o, out, arrays, target, why)) return false;
        if (out.written < out.capacity) return true;
    }
}

// The notes still to write: the rest row by row, or JSON and MIDI whole.
bool WriteLastNotes(LiveOutput& o, int interrupt, std::string& why) {
    if (interrupt == 0 && !o.notes.Finish(why)) return false;
    const std::vector<MKT_Note>& all = o.notes.Notes();
    if (o.notesAtEnd) {
        // The header describes the frames analysed: a whole stream as a
        // file of its length, an interrupted one up to its last frame.
        o.info.frameCount = o.framesWritten;
        o.info.endSample = interrupt == 0 ? o.samplesFed : o.info.firstCentre + o.framesWritten * o.info.frameStep;
        WriteNotes(o.f, o.noteFormat, o.info, all);
    } else {
        WriteNotes(o.f, o.noteFormat, o.info, std::vector<MKT_Note>(all.begin() + o.notesWritten, all.end()), false);
    }
    return true;
}

// What an interrupted run kept, in words.
std::string KeptRemark(const LiveOutput& o, int interrupt, const std::string& output) {
    char kept[200];
    const double seconds = FrameTime(o.info, o.framesWritten);
    if (o.kind == LiveKind::Notes) {
        std::snprintf(kept, sizeof kept, "%zu notes", o.notes.Notes().size());
    } else {
        std::snprintf(kept, sizeof kept, "%" PRId64 " %s", o.kind == LiveKind::Pitch ? o.framesWritten : o.linesWritten,
                      o.kind == LiveKind::Pitch ? "rows" : "lines");
    }
    char until[64];
    std::snprintf(until, sizeof until, " (the frames before %.3f s)", seconds);
    return std::string("interrupted by ") + SignalName(interrupt) + ": " + DisplayName(output) + " keeps the " + kept +
           " final by then" + until;
}

// keep: the input is live and unbounded and goes to a file: an interrupt
// keeps what is final (the source then ends the stream early).
int RunStream(LiveKind kind, const MKT_StreamParam& param, TrackInfo info, const std::string& output,
              const std::string& format, const FrameSource& source, bool keep) {
    // Named as every other message names an input: "-" for standard input.
    const std::string name = DisplayName(info.file);
    auto complain = [&name](const std::string& why) {
        std::fprintf(stderr, "morvik: %s: %s\n", name.c_str(), why.c_str());
        return kExitFileFailed;
    };
    std::string why;
    OutputTarget target;
    if (!target.Open(output, why)) return complain(why);
    LiveOutput o;
    o.kind = kind;
    o.info = info;
    o.f = target.Stream();
    if (!StartOutput(o, output, format, why)) return complain(why);

    MKT_Stream* stream = nullptr;
    const int32_t created = MKT_CreateStream(&param, &stream);
    if (created != MKT_OK) {
        target.Abandon();
        return complain(created == MKT_ERR_MEMORY ? "not enough memory for the stream"
                                                  : "the stream refused these analysis settings");
    }
    struct Closer {
        MKT_Stream* s;
        ~Closer() { MKT_DestroyStream(s); }
    } closer{stream};

    StreamArrays arrays;
    arrays.rowSize = static_cast<size_t>(param.noteCount) * param.binsPerNote;
    arrays.withSpectrum = (param.flags & MKT_STREAM_SPECTRUM) != 0;
    const int64_t frameBytes = static_cast<int64_t>(param.bitsPerSample / 8) * param.channels;
    bool readAny = false;
    if (!FeedSource(stream, frameBytes, source, o, arrays, target, readAny, why)) {
        target.Abandon();
        return complain(why);
    }
    // An interrupt: the rows, notes or lines final by then are kept, and the
    // frames after them (which would need the sound still to come) left out.
    const int interrupt = keep ? InterruptSignal() : 0;
    if (!readAny && interrupt == 0) {
        target.Abandon();
        return complain("the stream holds no samples");
    }
    if ((interrupt == 0 && !FinishFrames(stream, o, arrays, target, why)) ||
        (kind == LiveKind::Notes && !WriteLastNotes(o, interrupt, why))) {
        target.Abandon();
        return complain(why);
    }
    if (o.terminal) std::fputs("\n", o.f);
    if (!target.Commit(why)) return complain(why);
    if (kind == LiveKind::Notes && o.noteFormat == NoteFormat::Midi) {
        const std::string remark = MidiLeftOutRemark(o.notes.Notes());
        if (!remark.empty()) complain(remark);
    }
    if (interrupt != 0) {
        complain(KeptRemark(o, interrupt, output));
        EndBySignal(interrupt);
    }
    return kExitOk;
}

MKT_StreamParam StreamParamOf(LiveKind kind, const FilePlan& plan, const GridSettings& grid,
                              const AnalysisOptions& options) {
    MKT_StreamParam param{};
    param.firstCentre = plan.firstSample;
    param.frameCount = 0;
    param.refFreq = grid.refFreq;
    param.voicingThreshold = grid.voicingThreshold;
    param.sampleRate = plan.base.sampleRate;
    param.bitsPerSample = plan.base.bitsPerSample;
    param.channels = plan.base.channels;
    param.channelMode = plan.base.channelMode;
    param.lowestNote = plan.base.lowestNote;
    param.noteCount = plan.base.noteCount;
    param.binsPerNote = plan.base.binsPerNote;
    param.levelWindow = plan.base.levelWindow;
    param.frameStep = static_cast<int32_t>(plan.run.frameStep);  // at most 6e7 (PlanFile)
    // The tuner always decides with the companion's live rule; pitch and
    // notes with --live.
    const bool live = options.live || kind == LiveKind::Tune;
    param.flags = (live ? MKT_STREAM_LIVE : MKT_STREAM_VOICING) | (kind == LiveKind::Notes ? MKT_STREAM_SPECTRUM : 0) |
                  (options.corePitch ? 0 : MKT_STREAM_MELODY);  // the track's pitch: the melody's
    // With the file rule, eight frames per core call (its fast path's
    // block): several times the throughput of single frames for seven hops
    // more latency, small beside its 3 s. The live rule takes batches of 32,
    // the throughput of about one whole-buffer call; the stream is flushed
    // whenever the input has caught up, so a paced live input gets each row
    // as soon as it is final.
    param.batchFrames = live ? 32 : 8;
    return param;
}

}  // namespace

int RunTuneFile(const std::string& file, const AnalysisOptions& options, const GridSettings& grid,
                const std::string& output) {
    SoundFile sound;
    FilePlan plan;
    std::string why;
    if (!OpenSound(file, grid.channel, options.channelGiven, sound, why) || !PlanFile(options, grid, sound, plan, why)) {
        std::fprintf(stderr, "morvik: %s: %s\n", DisplayName(file).c_str(), why.c_str());
        return kExitFileFailed;
    }
    MKT_StreamParam param = StreamParamOf(LiveKind::Tune, plan, grid, options);
    // The file from its first sample: the stream's frames are the whole file's.
    param.frameCount = plan.run.frameCount;
    TrackInfo info{file,          param.sampleRate, plan.run.frameStep, grid.refFreq, grid.lowestNote, grid.noteCount,
                   grid.binsPerNote, plan.run.frameCount, plan.firstSample, plan.endSample, sound.info.channels,
                   sound.info.channels == 1 ? "mono" : ChannelWord(grid.channel), plan.base.levelWindow};
    info.voicingThreshold = grid.voicingThreshold;
    int64_t at = 0;
    const int64_t total = plan.run.totalSamples;
    const FrameSource source = [&](std::vector<uint8_t>& out, bool& ended, bool&, std::string& error) {
        const int64_t end = std::min(total, at + 4096);
        std::vector<uint8_t> piece;
        if (end > at && !ReadFrames(sound, at, end, piece, error)) return false;
        out.insert(out.end(), piece.begin(), piece.end());
        at = end;
        ended = at >= total;
        return true;
    };
    const int code = RunStream(LiveKind::Tune, param, info, output, "", source, false);
    const std::string nonFinite = NonFiniteNote(sound);
    if (!nonFinite.empty()) std::fprintf(stderr, "morvik: %s: %s\n", DisplayName(file).c_str(), nonFinite.c_str());
    const std::string shortfall = ShortfallWarning(sound);
    if (code != kExitOk || shortfall.empty()) return code;
    std::fprintf(stderr, "morvik: %s: %s\n", DisplayName(file).c_str(), shortfall.c_str());
    return kExitFileFailed;
}

bool StandardInputIsLive() {
    struct stat st;
    if (fstat(STDIN_FILENO, &st) != 0) return false;
    return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode);
}

bool ReadLiveWavHeader(int fd, LiveWav& wav, std::vector<char>& consumed) {
    if (!ReadExactly(fd, 12, consumed)) return false;
    if (std::memcmp(consumed.data(), "RIFF", 4) != 0 || std::memcmp(consumed.data() + 8, "WAVE", 4) != 0) {
        return false;
    }
    bool haveFormat = false;
    // Chunks before the samples: the format, and others skipped (at most
    // 1 MiB each; a larger one is no stream from a recorder).
    for (int chunks = 0; chunks < 64; ++chunks) {
        const size_t at = consumed.size();
        if (!ReadExactly(fd, 8, consumed)) return false;
        const uint32_t size = Le32(consumed.data() + at + 4);
        const bool isData = std::memcmp(consumed.data() + at, "data", 4) == 0;
        if (isData) {
            if (!haveFormat) return false;
            // Recorders writing to a pipe cannot know the length: they give
            // 0 or a size near the 32-bit limit (the rule files follow too).
            wav.dataBytes = IsUnknownDataSize(size) ? -1 : static_cast<int64_t>(size);
            return true;
        }
        if (size > (1u << 20)) return false;
        const size_t body = consumed.size();
        if (!ReadExactly(fd, size + (size & 1u), consumed)) return false;
        if (std::memcmp(consumed.data() + at, "fmt ", 4) == 0) {
            if (size < 16) return false;
            const char* p = consumed.data() + body;
            uint16_t tag = Le16(p);
            if (tag == 0xfffe && size >= 26) tag = Le16(p + 24);  // the extensible format's sub-format
            wav.channels = Le16(p + 2);
            wav.sampleRate = static_cast<int32_t>(std::min<uint32_t>(Le32(p + 4), INT32_MAX));
            const uint16_t blockAlign = Le16(p + 12);
            wav.bitsPerSample = Le16(p + 14);
            // PCM of 8 to 32 bits (1), floats of 32 or 64 (3).
            wav.isFloat = tag == 3;
            const bool pcm = tag == 1 && (wav.bitsPerSample == 8 || wav.bitsPerSample == 16 ||
                                          wav.bitsPerSample == 24 || wav.bitsPerSample == 32);
            const bool floats = tag == 3 && (wav.bitsPerSample == 32 || wav.bitsPerSample == 64);
            if ((!pcm && !floats) || (wav.channels != 1 && wav.channels != 2) || wav.sampleRate < 1 ||
                wav.sampleRate > kMaxSampleRate || blockAlign != wav.channels * wav.bitsPerSample / 8) {
                return false;
            }
            haveFormat = true;
        }
    }
    return false;
}

int RunLive(LiveKind kind, const LiveWav& wav, const AnalysisOptions& options, const GridSettings& grid,
            const std::string& output, const std::string& format, const std::string& unvoiced) {
    // The plan of a file as long as any stream: its frames are those of the
    // whole file (centres on multiples of the hop from 0).
    SoundFile sound;
    sound.info.samplerate = wav.sampleRate;
    sound.info.channels = wav.channels;
    sound.info.frames = INT64_C(1) << 40;
    static const int32_t kModes[4] = {0, 1, 2, 3};  // mix, side, left, right, as OpenSound folds stereo
    // 8 and 16-bit samples go to the library as they are, wider ones and
    // floats as 16-bit samples, converted as a file's are.
    const int32_t libraryBits = wav.bitsPerSample == 8 && !wav.isFloat ? 8 : 16;
    sound.layout = SampleLayout{libraryBits, wav.channels,
                                wav.channels == 2 ? kModes[static_cast<int>(grid.channel)] : 0, -1, false, false};
    FilePlan plan;
    std::string why;
    if (!PlanFile(options, grid, sound, plan, why)) {
        std::fprintf(stderr, "morvik: -: %s\n", why.c_str());
        return kExitFileFailed;
    }
    const MKT_StreamParam param = StreamParamOf(kind, plan, grid, options);
    TrackInfo info{"-",           param.sampleRate, plan.run.frameStep, grid.refFreq, grid.lowestNote, grid.noteCount,
                   grid.binsPerNote, 0,             plan.firstSample, 0,           wav.channels,
                   wav.channels == 1 ? "mono" : ChannelWord(grid.channel), plan.base.levelWindow};
    info.voicingThreshold = grid.voicingThreshold;
    info.unvoicedFreq = unvoiced == "zero" ? UnvoicedFreq::Zero
                        : unvoiced == "empty" ? UnvoicedFreq::Empty
                                              : UnvoicedFreq::Keep;

    const int32_t sampleBytes = wav.bitsPerSample / 8;
    const int32_t blockAlign = sampleBytes * wav.channels;
    if (libraryBits != wav.bitsPerSample) {
        static const char* const kWords[] = {"24-bit PCM", "32-bit PCM", "32-bit float", "64-bit float"};
        const char* words = kWords[wav.isFloat ? (wav.bitsPerSample == 32 ? 2 : 3) : (wav.bitsPerSample == 24 ? 0 : 1)];
        std::fprintf(stderr, "morvik: -: %s converted to 16-bit for the analysis%s\n", words,
                     wav.isFloat ? " (+-1.0 as full scale, clipped beyond)" : "");
    }
    // Unbounded and written to a file: an interrupt keeps what is final.
    const bool keep = wav.dataBytes < 0 && !IsStandardOutput(output);
    const int wake = keep ? KeepOutputOnInterrupt() : -1;

    int64_t left = wav.dataBytes;  // -1: to the end of the stream
    int64_t bytesRead = 0;
    std::vector<char> block(1 << 14), raw;
    std::vector<int16_t> converted;
    std::vector<float> floats;
    const FrameSource source = [&](std::vector<uint8_t>& out, bool& ended, bool& drained, std::string& error) {
        size_t want = block.size();
        if (left >= 0) want = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(want)));
        if (want == 0) {
            ended = true;
            return true;
        }
        if (wake >= 0) {
            // Waits for samples or an interrupt, whichever comes first.
            pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake, POLLIN, 0}};
            while (poll(fds, 2, -1) < 0) {
                if (errno != EINTR) {
                    error = std::string("cannot read: ") + std::strerror(errno);
                    return false;
                }
            }
            if (fds[1].revents & POLLIN) {
                ended = true;
                return true;
            }
        }
        ssize_t n;
        while ((n = read(STDIN_FILENO, block.data(), want)) < 0 && errno == EINTR) {
        }
        if (n < 0) {
            error = std::string("cannot read: ") + std::strerror(errno);
            return false;
        }
        if (n == 0) ended = true;
        // A short read emptied the pipe; after a full one, ask whether more waits.
        if (static_cast<size_t>(n) < want) {
            drained = true;
        } else {
            pollfd more = {STDIN_FILENO, POLLIN, 0};
            int ready;
            while ((ready = poll(&more, 1, 0)) < 0 && errno == EINTR) {
            }
            drained = ready == 0;
        }
        bytesRead += n;
        if (left >= 0) left -= n;
        if (libraryBits == wav.bitsPerSample) {
            out.insert(out.end(), block.data(), block.data() + n);
            return true;
        }
        // Whole samples only; a split one waits for its other bytes.
        raw.insert(raw.end(), block.data(), block.data() + n);
        const size_t count = raw.size() / static_cast<size_t>(sampleBytes);
        converted.resize(count);
        const auto* b = reinterpret_cast<const uint8_t*>(raw.data());
        if (wav.isFloat && sampleBytes == 4) {
            floats.resize(count);
            for (size_t i = 0; i < count; ++i) {
                const uint32_t bits = static_cast<uint32_t>(b[4 * i]) | static_cast<uint32_t>(b[4 * i + 1]) << 8 |
                                      static_cast<uint32_t>(b[4 * i + 2]) << 16 | static_cast<uint32_t>(b[4 * i + 3]) << 24;
                std::memcpy(&floats[i], &bits, 4);
            }
            int64_t nonFinite = 0;
            MKT_ConvertFloatSamplesCounted(floats.data(), static_cast<int64_t>(count), converted.data(), &nonFinite);
            sound.nonFiniteSamples += nonFinite;
        } else if (wav.isFloat) {
            // Rounded to float first, as libsndfile hands a file's doubles
            // to the tool (and soundfile's float32 to Python).
            floats.resize(count);
            for (size_t i = 0; i < count; ++i) {
                uint64_t bits = 0;
                for (int k = 7; k >= 0; --k) bits = bits << 8 | b[8 * i + static_cast<size_t>(k)];
                double value;
                std::memcpy(&value, &bits, 8);
                // Beyond float's range the cast would be undefined: the
                // infinity of that sign, what the hardware's rounding gives.
                floats[i] = std::fabs(value) > FLT_MAX && std::isfinite(value)
                                ? std::copysign(std::numeric_limits<float>::infinity(), static_cast<float>(value > 0 ? 1 : -1))
                                : static_cast<float>(value);
            }
            int64_t nonFinite = 0;
            MKT_ConvertFloatSamplesCounted(floats.data(), static_cast<int64_t>(count), converted.data(), &nonFinite);
            sound.nonFiniteSamples += nonFinite;
        } else {
            // The top 16 bits, as a file's wider samples are taken
            // (an arithmetic shift of the sign-extended sample).
            for (size_t i = 0; i < count; ++i) {
                const uint8_t* q = b + i * static_cast<size_t>(sampleBytes);
                converted[i] = static_cast<int16_t>(static_cast<uint16_t>(q[sampleBytes - 2] | q[sampleBytes - 1] << 8));
            }
        }
        const size_t at = out.size();
        out.resize(at + 2 * count);
        for (size_t i = 0; i < count; ++i) {
            const uint16_t v = static_cast<uint16_t>(converted[i]);
            out[at + 2 * i] = static_cast<uint8_t>(v & 0xff);
            out[at + 2 * i + 1] = static_cast<uint8_t>(v >> 8);
        }
        raw.erase(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(count * static_cast<size_t>(sampleBytes)));
        return true;
    };
    const int code = RunStream(kind, param, info, output, format, source, keep);
    // A signal noted while the output was being finished (or abandoned)
    // still ends the process by that signal.
    if (const int late = keep ? InterruptSignal() : 0) EndBySignal(late);
    if (const std::string note = NonFiniteNote(sound); !note.empty()) std::fprintf(stderr, "morvik: -: %s\n", note.c_str());
    // A stream that ends before the length its header gives, as a file cut
    // short: analysed as far as it goes, said, exit 1.
    if (code == kExitOk && left > 0) {
        std::fprintf(stderr,
                     "morvik: -: the stream ends after %" PRId64 " of the %" PRId64
                     " sample frames its header gives: analysed as far as it goes\n",
                     bytesRead / blockAlign, wav.dataBytes / blockAlign);
        return kExitFileFailed;
    }
    return code;
}

}  // namespace morvik_cli
