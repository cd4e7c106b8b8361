// A sound analysed block by block. The stream keeps the samples from the
// aligned start of the next frame's chunk up to the last sample read, runs
// the core over that buffer for the frames whose reach has been read (the
// chunk plan's rule: a buffer starting on a multiple of 128 samples at or
// before centre - margin, or at the sound's start, ending at or after
// centre + margin + 1, or at the sound's end), keeps their outputs until
// the voicing context after them has been analysed too, and hands them back.
// Every buffer is allocated at creation; positions are 64-bit sample
// frames of the whole sound, the core sees offsets within the buffer.
// One call at a time: a flag taken with an atomic exchange on entry makes a
// second, concurrent call return MKT_ERR_BUSY before it reads anything.
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

#include "chunk_margin.h"
#include "morvik.h"
#include "morvik_track.h"
#include "track_alloc.h"
#include "live_voicing.h"
#include "melody_octave.h"
#include "run_limits.h"
#include "track_numeric.h"
#include "voicing_rule.h"

namespace mkt {

namespace {

constexpr int64_t kMaxBatch = kBatchFramesMax;
constexpr int32_t kMaxSampleRate = MKT_SAMPLE_RATE_MAX;

struct StreamState {
    MKT_StreamParam p;
    bool wantSpectrum, wantVoicing, live, wantMelody;
    int64_t margin, before, after, latency, batch, minBatch;
    int64_t melodyBefore;   // the melody rule's frames before a frame (0 without it)
    MKT_NoteParam melody;   // its grid and step
    size_t frameBytes, rowSize;
    MKT_VoicingParam voicing;

    // Samples [bufStart, bufStart + bufLen) of the sound; bufStart + bufLen == read
    // whenever bufLen > 0.
    Buffer<uint8_t> samples;
    int64_t sampleCap, bufStart, bufLen, read;

    // Frames: [0, nextOut) handed back, [nextOut, nextCore) analysed and
    // held; per-frame outputs of [histFirst, nextCore), rows of [rowsFirst, nextCore).
    int64_t nextOut, nextCore, histFirst, histCap, rowsFirst, rowCap;
    Buffer<int32_t> pitch, level, harmonic;
    Buffer<int32_t> melodyPitch;  // with MKT_STREAM_MELODY: the melody's pitch of the same frames
    Buffer<uint16_t> rows;

    // The voicing rule's working arrays for up to `batch` frames at once.
    Buffer<double> vPeaks, vLoudest, vQuietest, vConf, vHarmonicPeaks, vQuietestHarmonic, vReleasedFrom,
        vFallenFrom, vAheadLoudest, vHeldLoudest, vHeldQuietest, vLeastShare;
    Buffer<uint8_t> vInHitRing;
    Buffer<uint8_t> vDecided, vWindow;  // vWindow: the live rule's
    Buffer<int64_t> vQueue;
    Buffer<MelodyLine> melodyLines;  // the melody rule's
    MelodyState melodyState;         // its lines after the frames analysed (in melodyLines)

    int64_t total;  // frames of the run: known from the record, or at the finish; -1 until then
    bool finished, failed;

    mutable std::atomic<bool> busy{false};  // a call is running on this stream
};

// Holds a stream for the length of one call; held is false when another
// call holds it already (then the stream must not be touched).
struct CallGuard {
    explicit CallGuard(const StreamState& s) : flag(s.busy), held(!flag.exchange(true, std::memory_order_acquire)) {}
    ~CallGuard() {
        if (held) flag.store(false, std::memory_order_release);
    }
    CallGuard(const CallGuard&) = delete;
    CallGuard& operator=(const CallGuard&) = delete;
    std::atomic<bool>& flag;
    const bool held;
};

int64_t CentreOf(const StreamState& s, int64_t frame) { return s.p.firstCentre + frame * s.p.frameStep; }

// Where the buffer of a chunk starting at this frame may start at the latest.
int64_t NeededStart(const StreamState& s, int64_t frame) {
    const int64_t start = CentreOf(s, frame) - s.margin;
    if (start <= 0) return 0;
    return start - start % ChunkAlignment();
}

// The last frame whose reach lies within the first `samples` samples, or -1.
// A frame before the first sample reads from the sound's start (its windows
// are shifted to start there): as far as a frame centred on sample 0.
int64_t LastReadyFrame(const StreamState& s, int64_t samples) {
    if (samples < s.margin + 1) return -1;
    // c_k + margin + 1 <= samples.
    const int64_t k = FloorDiv(samples - 1 - s.margin - s.p.firstCentre, s.p.frameStep);
    return k < 0 ? -1 : k;
}

bool ParamIsValid(const MKT_StreamParam* p) {
    if (p == nullptr) return false;
    if (p->firstCentre < INT32_MIN || p->firstCentre > INT32_MAX) return false;
    if (p->frameCount < 0 || p->frameCount > INT32_MAX) return false;
    if (!std::isfinite(p->refFreq) || !(p->refFreq > 0.0)) return false;
    if ((p->flags & (MKT_STREAM_VOICING | MKT_STREAM_LIVE)) &&
        !(p->voicingThreshold >= 0.0 && p->voicingThreshold <= 1.0)) {
        return false;
    }
    if (p->sampleRate < 1 || p->sampleRate > kMaxSampleRate) return false;
    if (p->bitsPerSample != 8 && p->bitsPerSample != 16) return false;
    if (p->channels != 1 && p->channels != 2) return false;
    if (p->lowestNote < -256 || p->lowestNote > 256 || p->noteCount < 1 || p->noteCount > 1024) return false;
    if (p->binsPerNote < 1 || p->binsPerNote > 20 || p->frameStep < 1) return false;
    if ((p->flags & ~(MKT_STREAM_SPECTRUM | MKT_STREAM_VOICING | MKT_STREAM_LIVE | MKT_STREAM_MELODY)) != 0) {
        return false;
    }
    if (p->batchFrames < 0 || p->batchFrames > kMaxBatch || p->reserved != 0) return false;
    // The whole run's centres fit the core record's 32-bit frame centres.
    if (p->frameCount > 0 && p->firstCentre + (p->frameCount - 1) * static_cast<int64_t>(p->frameStep) > INT32_MAX) {
        return false;
    }
    return true;
}

void ContextOf(const MKT_StreamParam& p, int64_t& before, int64_t& after) {
    before = after = 0;
    if (p.flags & MKT_STREAM_LIVE) {
        const VoicingReach reach = ReachFor(p.sampleRate, p.frameStep);
        before = LiveBeforeFrames(reach);
        after = LiveAheadFrames(reach);
    } else if (p.flags & MKT_STREAM_VOICING) {
        const int64_t context = ContextFrames(ReachFor(p.sampleRate, p.frameStep));
        before = after = context;
    }
}

// A frame waits for its own reach, the voicing context after it and, with
// batches, the frames that complete its batch.
int64_t LatencyOf(const MKT_StreamParam& p, int64_t margin, int64_t after) {
    const int64_t batchWait = p.batchFrames > 1 ? p.batchFrames - 1 : 0;
    return margin + 1 + (after + batchWait) * p.frameStep;  // margin < 2^31, the rest < 2^62
}

// Frames of the run once the sound is known to hold `samples` samples.
int64_t TotalFrames(const StreamState& s, int64_t samples) {
    if (s.p.frameCount > 0) return s.p.frameCount;
    if (samples <= s.p.firstCentre) return 0;
    return FloorDiv(samples - 1 - s.p.firstCentre, s.p.frameStep) + 1;
}

// Where the sample buffer may start now: the next chunk's start, but never
// past the aligned position of the last sample read, so that the buffer is
// never empty once a sample has been read (frames after the end read it).
int64_t KeepFrom(const StreamState& s) {
    int64_t keep = NeededStart(s, s.nextCore);
    int64_t last = s.read - 1;
    if (last < 0) last = 0;
    const int64_t lastAligned = last - last % ChunkAlignment();
    return keep < lastAligned ? keep : lastAligned;
}

void DropSamples(StreamState& s) {
    const int64_t keep = KeepFrom(s);
    if (keep <= s.bufStart) return;
    const int64_t drop = keep - s.bufStart < s.bufLen ? keep - s.bufStart : s.bufLen;
    const size_t bytes = static_cast<size_t>(drop) * s.frameBytes;
    const size_t left = static_cast<size_t>(s.bufLen - drop) * s.frameBytes;
    if (left > 0) std::memmove(s.samples.get(), s.samples.get() + bytes, left);
    s.bufLen -= drop;
    s.bufStart = keep;  // at most the last sample's aligned position: bufLen stays > 0
}

// Moves the held frames to the front of the history and row arrays.
void CompactFrames(StreamState& s) {
    int64_t keep = s.nextOut - (s.before > s.melodyBefore ? s.before : s.melodyBefore);
    if (keep < s.histFirst) keep = s.histFirst;
    if (keep > s.histFirst) {
        const size_t n = static_cast<size_t>(s.nextCore - keep);
        const size_t off = static_cast<size_t>(keep - s.histFirst);
        std::memmove(s.pitch.get(), s.pitch.get() + off, n * sizeof(int32_t));
        std::memmove(s.level.get(), s.level.get() + off, n * sizeof(int32_t));
        std::memmove(s.harmonic.get(), s.harmonic.get() + off, n * sizeof(int32_t));
        if (s.wantMelody) std::memmove(s.melodyPitch.get(), s.melodyPitch.get() + off, n * sizeof(int32_t));
        s.histFirst = keep;
    }
    // Rows from the first the melody rule still reads (nextOut without it).
    const int64_t rowsKeep = s.nextOut - s.melodyBefore > s.rowsFirst ? s.nextOut - s.melodyBefore : s.rowsFirst;
    if ((s.wantSpectrum || s.wantMelody) && rowsKeep > s.rowsFirst) {
        const size_t n = static_cast<size_t>(s.nextCore - rowsKeep) * s.rowSize;
        const size_t off = static_cast<size_t>(rowsKeep - s.rowsFirst) * s.rowSize;
        std::memmove(s.rows.get(), s.rows.get() + off, n * sizeof(uint16_t));
        s.rowsFirst = rowsKeep;
    }
}

// The core over frames [nextCore, nextCore + n) on the buffer.
int32_t AnalyseFrames(StreamState& s, int64_t n) {
    if (s.nextCore + n - s.histFirst > s.histCap || s.nextCore + n - s.rowsFirst > s.rowCap) CompactFrames(s);
    // The core reads only the chunk of these frames: from the aligned start
    // of the first one's reach (or of the last sample read, for frames after
    // the end) to the end of the last one's reach, or the last sample read.
    // Every sample beyond costs the call its pyramid and nothing else.
    int64_t start = KeepFrom(s);
    if (start < s.bufStart) start = s.bufStart;
    // (A frame centred before sample 0 reads as far as one centred on it.)
    const int64_t lastCentre = CentreOf(s, s.nextCore + n - 1);
    int64_t end = (lastCentre > 0 ? lastCentre : 0) + s.margin + 1;
    if (end > s.read) end = s.read;
    MK_WaveParamEx record{};
    record.sampleCount = static_cast<int32_t>(end - start);
    record.sampleRate = s.p.sampleRate;
    record.bitsPerSample = s.p.bitsPerSample;
    record.channels = s.p.channels;
    record.lowestNote = s.p.lowestNote;
    record.noteCount = s.p.noteCount;
    record.binsPerNote = s.p.binsPerNote;
    record.levelWindow = s.p.levelWindow;
    record.channelMode = s.p.channelMode;
    record.frameStart = static_cast<int32_t>(CentreOf(s, s.nextCore) - start);
    record.frameStep = s.p.frameStep;
    record.frameCount = static_cast<int32_t>(n);
    const size_t slot = static_cast<size_t>(s.nextCore - s.histFirst);
    uint16_t* rows = s.wantSpectrum || s.wantMelody ? s.rows.get() + static_cast<size_t>(s.nextCore - s.rowsFirst) * s.rowSize : nullptr;
    const uint8_t* chunk = s.samples.get() + static_cast<size_t>(start - s.bufStart) * s.frameBytes;
    const int32_t result = MK_AnalyzeWaveDataEx(chunk, rows, s.pitch.get() + slot, s.level.get() + slot,
                                                s.harmonic.get() + slot, &record, s.p.refFreq);
    if (result != MK_OK) return result == MK_ERR_MEMORY ? MKT_ERR_MEMORY : MKT_ERR_ARGUMENT;
    if (s.wantMelody) {
        // The new frames' melody pitch, the rule stepped on from the frame
        // before them (every frame once, whatever the batches), reading the
        // frames held before them (history and rows keep melodyBefore frames
        // before nextOut, more than the rule's held reach).
        for (int64_t i = 0; i < n; ++i) {
            s.melodyPitch.get()[slot + static_cast<size_t>(i)] =
                StepMelodyPitch(s.pitch.get(), s.histFirst, s.rows.get(), s.rowsFirst, s.nextCore + i, s.melody,
                                s.melodyState);
        }
    }
    s.nextCore += n;
    return MKT_OK;
}

// Hands back the held frames whose voicing context has been analysed
// (all of them once the run's last frame has been), while out has room.
void ReleaseFrames(StreamState& s, MKT_StreamFrames& out) {
    const bool runDone = s.total >= 0 && s.nextCore == s.total;
    int64_t end = runDone ? s.nextCore : s.nextCore - s.after;
    const int64_t room = static_cast<int64_t>(out.capacity) - out.written;
    if (end - s.nextOut > room) end = s.nextOut + room;
    while (s.nextOut < end) {
        int64_t m = end - s.nextOut;
        if (m > s.batch) m = s.batch;
        const size_t dst = static_cast<size_t>(out.written);
        const size_t slot = static_cast<size_t>(s.nextOut - s.histFirst);
        if (out.written == 0) out.firstFrame = s.nextOut;
        // The track's pitch: the melody's with MKT_STREAM_MELODY, which the voicing reads too.
        const int32_t* const pitch = s.wantMelody ? s.melodyPitch.get() : s.pitch.get();
        if (out.pitch) std::memcpy(out.pitch + dst, pitch + slot, static_cast<size_t>(m) * sizeof(int32_t));
        if (out.level) std::memcpy(out.level + dst, s.level.get() + slot, static_cast<size_t>(m) * sizeof(int32_t));
        if (out.harmonic) {
            std::memcpy(out.harmonic + dst, s.harmonic.get() + slot, static_cast<size_t>(m) * sizeof(int32_t));
        }
        if (s.wantSpectrum && out.spectrum) {
            std::memcpy(out.spectrum + dst * s.rowSize,
                        s.rows.get() + static_cast<size_t>(s.nextOut - s.rowsFirst) * s.rowSize,
                        static_cast<size_t>(m) * s.rowSize * sizeof(uint16_t));
        }
        if (s.wantVoicing && (out.confidence || out.voiced)) {
            // The frames with their context: from before_ frames earlier (or
            // the run's start) to everything analysed (at least after_ more,
            // or the run's end).
            int64_t from = s.nextOut - s.before;
            if (from < s.histFirst) from = s.histFirst;
            const VoicingWork work = {s.vPeaks.get(),          s.vLoudest.get(),    s.vQuietest.get(),
                                      s.vConf.get(),           s.vDecided.get(),    s.vQueue.get(),
                                      s.vHarmonicPeaks.get(),  s.vQuietestHarmonic.get(),
                                      s.vReleasedFrom.get(),   s.vFallenFrom.get(), s.vAheadLoudest.get(),
                                      s.vHeldLoudest.get(),    s.vHeldQuietest.get(), s.vLeastShare.get(),
                                      s.vInHitRing.get()};
            const size_t off = static_cast<size_t>(from - s.histFirst);
            double* const confidence = out.confidence ? out.confidence + dst : nullptr;
            uint8_t* const voiced = out.voiced ? out.voiced + dst : nullptr;
            if (s.live) {
                ComputeLiveVoicingWith(s.level.get() + off, s.harmonic.get() + off, pitch + off,
                                       s.nextCore - from, s.nextOut - from, m, s.voicing, confidence, voiced,
                                       LiveVoicingWork{work, s.vWindow.get()});
            } else {
                ComputeVoicingWith(s.level.get() + off, s.harmonic.get() + off, pitch + off,
                                   s.nextCore - from, s.nextOut - from, m, s.voicing, confidence, voiced, work);
            }
        }
        s.nextOut += m;
        out.written += static_cast<int32_t>(m);
    }
}

// Analyses every frame whose reach is in the buffer (all frames at the
// end) in batches, handing frames back as they become final. A flush
// analyses the ready frames without waiting for a batch to fill.
enum class Pass { kFeed, kFlush, kFinish };

int32_t Advance(StreamState& s, MKT_StreamFrames& out, Pass pass) {
    const bool atEnd = pass == Pass::kFinish;
    const int64_t minBatch = pass == Pass::kFeed ? s.minBatch : 1;
    for (;;) {
        int64_t last = atEnd ? s.total - 1 : LastReadyFrame(s, s.read);
        if (s.total >= 0 && last > s.total - 1) last = s.total - 1;
        const int64_t ready = last + 1 - s.nextCore;
        // Room for the frames that a batch would release.
        // A batch waits for minBatch frames, unless they are the run's last.
        const bool runEnds = s.total >= 0 && last == s.total - 1;
        if (ready <= 0 || (!atEnd && !runEnds && ready < minBatch)) break;
        if (s.nextCore - s.nextOut > s.after && out.written >= out.capacity) break;
        int64_t n = ready < s.batch ? ready : s.batch;
        const int32_t result = AnalyseFrames(s, n);
        if (result != MKT_OK) {
            s.failed = true;
            return result;
        }
        ReleaseFrames(s, out);
        if (atEnd && out.written >= out.capacity) break;
    }
    ReleaseFrames(s, out);
    return MKT_OK;
}

StreamState* StateOf(MKT_Stream* stream) { return reinterpret_cast<StreamState*>(stream); }
const StreamState* StateOf(const MKT_Stream* stream) { return reinterpret_cast<const StreamState*>(stream); }

// Frames a feed of n more samples can hand back.
int64_t FeedCapacity(const StreamState& s, int64_t n) {
    const int64_t readAfter = s.read + n;
    int64_t last = LastReadyFrame(s, readAfter);
    if (s.total >= 0 && last > s.total - 1) last = s.total - 1;
    int64_t releasable = last + 1;
    if (!(s.total >= 0 && last == s.total - 1)) releasable -= s.after;
    const int64_t frames = releasable - s.nextOut;
    return frames > 0 ? frames : 0;
}

void DestroyState(StreamState* s) {
    if (s == nullptr) return;
    s->~StreamState();
    ReleaseBlock(s);
}

}  // namespace

}  // namespace mkt

extern "C" {

MKT_API int32_t MKT_CALL MKT_GetStreamLatency(const MKT_StreamParam* param, int64_t* latency) {
    if (!mkt::ParamIsValid(param) || latency == nullptr) return MKT_ERR_ARGUMENT;
    int64_t before = 0, after = 0;
    mkt::ContextOf(*param, before, after);
    const int64_t margin = mkt::ChunkMargin(param->sampleRate, param->lowestNote, param->levelWindow, param->refFreq);
    *latency = margin > INT32_MAX ? INT64_MAX : mkt::LatencyOf(*param, margin, after);
    return MKT_OK;
}

MKT_API int32_t MKT_CALL MKT_CreateStream(const MKT_StreamParam* param, MKT_Stream** stream) {
    if (stream == nullptr || !mkt::ParamIsValid(param)) return MKT_ERR_ARGUMENT;
    *stream = nullptr;
    void* block = mkt::ZeroAlloc(1, sizeof(mkt::StreamState));
    if (block == nullptr) return MKT_ERR_MEMORY;
    mkt::StreamState* s = new (block) mkt::StreamState();
    s->p = *param;
    s->wantSpectrum = (param->flags & MKT_STREAM_SPECTRUM) != 0;
    s->live = (param->flags & MKT_STREAM_LIVE) != 0;
    s->wantVoicing = s->live || (param->flags & MKT_STREAM_VOICING) != 0;
    s->wantMelody = (param->flags & MKT_STREAM_MELODY) != 0;
    s->melody = MKT_NoteParam{param->sampleRate, param->frameStep, param->lowestNote, param->noteCount,
                              param->binsPerNote, 0, 0.0};
    const mkt::MelodyReach melodyReach = mkt::MelodyReachFor(param->sampleRate, param->frameStep);
    s->melodyBefore = s->wantMelody ? mkt::MelodyContextFrames(melodyReach) : 0;
    s->margin = mkt::ChunkMargin(param->sampleRate, param->lowestNote, param->levelWindow, param->refFreq);
    mkt::ContextOf(*param, s->before, s->after);
    s->frameBytes = static_cast<size_t>(param->bitsPerSample / 8 * param->channels);
    s->rowSize = static_cast<size_t>(param->noteCount) * static_cast<size_t>(param->binsPerNote);
    s->voicing = MKT_VoicingParam{param->sampleRate, param->frameStep, param->voicingThreshold};
    s->minBatch = param->batchFrames > 1 ? param->batchFrames : 1;
    // A core call covers about twice the margin of samples whatever its
    // frames: batches of up to that span of frames (at least minBatch).
    int64_t batch = (2 * (s->margin < INT32_MAX ? s->margin : int64_t{INT32_MAX})) / param->frameStep + 1;
    if (batch > 1024) batch = 1024;
    if (batch < s->minBatch) batch = s->minBatch;
    s->batch = batch;
    // The buffer holds the margin before the first frame of a batch (plus
    // the alignment), the batch and the margin after its last frame; in
    // integers (no real-to-integer conversion), each term far below 2^62.
    if (s->margin > INT32_MAX) {
        mkt::DestroyState(s);
        return MKT_ERR_MEMORY;
    }
    const int64_t capacity = 2 * s->margin + 2 * mkt::ChunkAlignment() + batch * param->frameStep + 1;
    if (capacity > INT32_MAX) {
        mkt::DestroyState(s);
        return MKT_ERR_MEMORY;
    }
    s->sampleCap = capacity;
    s->latency = mkt::LatencyOf(*param, s->margin, s->after);
    s->histCap = (s->before > s->melodyBefore ? s->before : s->melodyBefore) + s->after + batch + 1;
    s->rowCap = s->wantSpectrum || s->wantMelody ? s->melodyBefore + s->after + batch + 1 : 0;
    s->total = param->frameCount > 0 ? param->frameCount : -1;
    const mkt::VoicingReach voicingReach = mkt::ReachFor(param->sampleRate, param->frameStep);
    const mkt::VoicingWorkSize work =
        s->live ? mkt::LiveVoicingWorkFor(voicingReach, batch) : mkt::VoicingWorkFor(voicingReach, batch);
    bool ok = mkt::AllocBuffer(s->samples, static_cast<size_t>(s->sampleCap) * s->frameBytes) &&
              mkt::AllocBuffer(s->pitch, static_cast<size_t>(s->histCap)) &&
              mkt::AllocBuffer(s->level, static_cast<size_t>(s->histCap)) &&
              mkt::AllocBuffer(s->harmonic, static_cast<size_t>(s->histCap)) &&
              mkt::AllocBuffer(s->rows, static_cast<size_t>(s->rowCap) * s->rowSize);
    if (ok && s->wantVoicing) {
        ok = mkt::AllocBuffer(s->vPeaks, work.peakSpan) && mkt::AllocBuffer(s->vLoudest, work.span) &&
             mkt::AllocBuffer(s->vQuietest, work.span) && mkt::AllocBuffer(s->vConf, work.span) &&
             mkt::AllocBuffer(s->vDecided, work.span) && mkt::AllocBuffer(s->vQueue, work.queue) &&
             mkt::AllocBuffer(s->vHarmonicPeaks, work.peakSpan) && mkt::AllocBuffer(s->vQuietestHarmonic, work.span) &&
             mkt::AllocBuffer(s->vReleasedFrom, work.span) && mkt::AllocBuffer(s->vFallenFrom, work.tailSpan) &&
             mkt::AllocBuffer(s->vAheadLoudest, work.tailSpan) && mkt::AllocBuffer(s->vHeldLoudest, work.tailSpan) &&
             mkt::AllocBuffer(s->vHeldQuietest, work.tailSpan) && mkt::AllocBuffer(s->vLeastShare, work.span) &&
             mkt::AllocBuffer(s->vInHitRing, work.span);
    }
    if (ok && s->wantMelody) {
        ok = mkt::AllocBuffer(s->melodyLines, static_cast<size_t>(mkt::MelodyWorkLines(melodyReach))) &&
             mkt::AllocBuffer(s->melodyPitch, static_cast<size_t>(s->histCap));
        s->melodyState = mkt::MelodyState{melodyReach, s->melodyLines.get(), 0};
    }
    if (ok && s->live) {
        ok = mkt::AllocBuffer(s->vWindow, mkt::LiveWindowFrames(mkt::ReachFor(param->sampleRate, param->frameStep)));
    }
    if (!ok) {
        mkt::DestroyState(s);
        return MKT_ERR_MEMORY;
    }
    *stream = reinterpret_cast<MKT_Stream*>(s);
    return MKT_OK;
}

MKT_API void MKT_CALL MKT_DestroyStream(MKT_Stream* stream) { mkt::DestroyState(mkt::StateOf(stream)); }

MKT_API int32_t MKT_CALL MKT_GetStreamCapacity(const MKT_Stream* stream, int64_t sampleFrames, int64_t* frames) {
    if (stream == nullptr || frames == nullptr) return MKT_ERR_ARGUMENT;
    const mkt::StreamState& s = *mkt::StateOf(stream);
    const mkt::CallGuard call(s);
    if (!call.held) return MKT_ERR_BUSY;
    if (sampleFrames < 0) {
        const int64_t total = s.total >= 0 ? s.total : mkt::TotalFrames(s, s.read);
        *frames = total > s.nextOut ? total - s.nextOut : 0;
    } else {
        *frames = s.finished ? 0 : mkt::FeedCapacity(s, sampleFrames > INT64_MAX / 2 ? INT64_MAX / 2 : sampleFrames);
    }
    return MKT_OK;
}

MKT_API int32_t MKT_CALL MKT_FeedStream(MKT_Stream* stream, const void* samples, int64_t sampleFrames,
                                        MKT_StreamFrames* out) {
    if (stream == nullptr || out == nullptr || sampleFrames < 0 || (samples == nullptr && sampleFrames > 0)) {
        return MKT_ERR_ARGUMENT;
    }
    mkt::StreamState& s = *mkt::StateOf(stream);
    const mkt::CallGuard call(s);
    if (!call.held) return MKT_ERR_BUSY;
    if (s.failed) return MKT_ERR_MEMORY;
    if (s.finished || sampleFrames > INT64_MAX / 4 || out->capacity < 0 ||
        out->capacity < mkt::FeedCapacity(s, sampleFrames)) {
        return MKT_ERR_ARGUMENT;
    }
    out->written = 0;
    out->firstFrame = s.nextOut;
    const uint8_t* in = static_cast<const uint8_t*>(samples);
    int64_t left = sampleFrames;
    while (left > 0) {
        // Only a full buffer moves its samples down: a copy per buffer's worth
        // of samples, however small the blocks.
        if (s.bufLen == s.sampleCap) mkt::DropSamples(s);
        int64_t take = s.sampleCap - s.bufLen;
        if (take > left) take = left;
        if (take == 0) {  // cannot happen: the buffer always has room for the next frame's chunk
            s.failed = true;
            return MKT_ERR_MEMORY;
        }
        std::memcpy(s.samples.get() + static_cast<size_t>(s.bufLen) * s.frameBytes, in,
                    static_cast<size_t>(take) * s.frameBytes);
        in += static_cast<size_t>(take) * s.frameBytes;
        left -= take;
        s.bufLen += take;
        s.read += take;
        const int32_t result = mkt::Advance(s, *out, mkt::Pass::kFeed);
        if (result != MKT_OK) return result;
    }
    return MKT_OK;
}

MKT_API int32_t MKT_CALL MKT_FinishStream(MKT_Stream* stream, MKT_StreamFrames* out) {
    if (stream == nullptr || out == nullptr || out->capacity < 1) return MKT_ERR_ARGUMENT;
    mkt::StreamState& s = *mkt::StateOf(stream);
    const mkt::CallGuard call(s);
    if (!call.held) return MKT_ERR_BUSY;
    if (s.failed) return MKT_ERR_MEMORY;
    if (!s.finished) {
        const int64_t total = mkt::TotalFrames(s, s.read);
        if (total > s.nextCore && s.read == 0) return MKT_ERR_ARGUMENT;
        s.total = total;
        s.finished = true;
    }
    out->written = 0;
    out->firstFrame = s.nextOut;
    return mkt::Advance(s, *out, mkt::Pass::kFinish);
}

MKT_API int32_t MKT_CALL MKT_FlushStream(MKT_Stream* stream, MKT_StreamFrames* out) {
    if (stream == nullptr || out == nullptr) return MKT_ERR_ARGUMENT;
    mkt::StreamState& s = *mkt::StateOf(stream);
    const mkt::CallGuard call(s);
    if (!call.held) return MKT_ERR_BUSY;
    if (s.failed) return MKT_ERR_MEMORY;
    // What a feed of no samples may hand back counts every frame already
    // final, batched or not: the most a flush releases.
    if (s.finished || out->capacity < 0 || out->capacity < mkt::FeedCapacity(s, 0)) return MKT_ERR_ARGUMENT;
    out->written = 0;
    out->firstFrame = s.nextOut;
    return mkt::Advance(s, *out, mkt::Pass::kFlush);
}

}  // extern "C"
