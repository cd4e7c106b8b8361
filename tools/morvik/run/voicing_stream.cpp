// Holds chunks and a bounded history of per-frame outputs: the context
// before the oldest held chunk and every frame after it, at most about
// kDecidedAtOnce frames (or one longer chunk) plus the rule's context on
// either side.
#include "run/voicing_stream.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace morvik_cli {

namespace {

// The voicing of chunks (neighbours, in frame order) from frameCount frames
// of context in which the first starts at firstFrame; the companion's
// result code.
int32_t Decide(const int32_t* level, const int32_t* harmonic, const int32_t* pitch, int64_t frameCount,
               int64_t firstFrame, const MKT_VoicingParam& param, bool live, std::vector<ChunkResult>& chunks) {
    int64_t count = 0;
    for (const ChunkResult& c : chunks) count += c.frameCount;
    // The rule fills one flat array for the whole run, which is then dealt out in order: chunks of
    // 3 and 2 frames get entries 0 to 2 and 3 to 4. On a failure the chunks are left as they were.
    std::vector<double> confidence(static_cast<size_t>(count));
    std::vector<uint8_t> voiced(static_cast<size_t>(count));
    const int32_t result = (live ? MKT_ComputeLiveVoicing : MKT_ComputeVoicing)(
        level, harmonic, pitch, static_cast<int32_t>(frameCount), static_cast<int32_t>(firstFrame),
        static_cast<int32_t>(count), &param, confidence.data(), voiced.data());
    if (result != MKT_OK) return result;
    int64_t at = 0;
    for (ChunkResult& c : chunks) {
        // (Sized by the thread that queued the decision.)
        std::copy(confidence.begin() + at, confidence.begin() + at + c.frameCount, c.confidence.begin());
        std::copy(voiced.begin() + at, voiced.begin() + at + c.frameCount, c.voiced.begin());
        at += c.frameCount;
    }
    return MKT_OK;
}

std::string VoicingError(int32_t result) {
    return result == MKT_ERR_MEMORY ? "voicing failed: not enough memory" : "voicing failed";
}

}  // namespace

VoicingStream::~VoicingStream() {
    // A future from a packaged_task does not block when it is destroyed, so the wait has to be
    // written out. Unlike get, wait does not rethrow what a task threw.
    for (Decided& d : deciding_) d.done.wait();
}

bool VoicingStream::Start(int32_t sampleRate, int64_t frameStep, double threshold, ChunkConsumer downstream,
                          std::string& error, bool live, ThreadPool* workers, const MKT_NoteParam* melody,
                          bool keepSpectrum) {
    // The step is clamped only so that the cast cannot overflow. A step that was too long is still
    // refused just below, before the library is asked about the clamped one.
    param_ = MKT_VoicingParam{sampleRate, static_cast<int32_t>(std::min<int64_t>(frameStep, INT32_MAX)), threshold};
    live_ = live;
    int32_t before = 0, after = 0;
    const auto context = live ? MKT_GetLiveVoicingContext : MKT_GetVoicingContext;
    if (frameStep > INT32_MAX || context(&param_, &before, &after) != MKT_OK) {
        error = "the voicing rule cannot use this sample rate and hop";
        return false;
    }
    before_ = before;
    after_ = after;
    melody_ = melody != nullptr;
    keepSpectrum_ = keepSpectrum;
    if (melody_) {
        melodyParam_ = *melody;
        int32_t melodyBefore = 0;
        if (MKT_GetMelodyContext(&melodyParam_, &melodyBefore, nullptr) != MKT_OK) {
            error = "the melody rule cannot use this grid";
            return false;
        }
        melodyBefore_ = melodyBefore;
        // Values in one spectrum row: 88 notes of 3 bins make 264. PutMelodyPitch checks each
        // chunk against it and trims rows_ by it.
        rowSize_ = static_cast<size_t>(melody->noteCount) * static_cast<size_t>(melody->binsPerNote);
    }
    downstream_ = std::move(downstream);
    held_.clear();
    keepFirst_ = 0;
    // Until WithContext narrows the range, every frame is handed on. As these lines reset it, a
    // call of WithContext before Start would have no effect.
    keepEnd_ = INT64_MAX;
    historyFirst_ = 0;
    pitch_.clear();
    level_.clear();
    harmonic_.clear();
    melodyFirst_ = 0;
    core_.clear();
    rows_.clear();
    // Decisions of an earlier run are waited for before their records are dropped and the pool is
    // replaced.
    for (Decided& d : deciding_) d.done.wait();
    deciding_.clear();
    workers_ = workers;
    // Runs that may wait undecided before HandOnDecided blocks: 8 workers allow 6.
    maxDeciding_ = workers ? workers->Size() / 2 + 2 : 0;
    return true;
}

FilePlan VoicingStream::WithContext(const FilePlan& plan) {
    MKT_ExcerptRequest x = plan.excerpt;
    x.flags |= MKT_EXCERPT_VOICING | (live_ ? MKT_EXCERPT_LIVE : 0);
    MKT_Excerpt excerpt;
    FilePlan wide = plan;
    keepFirst_ = 0;
    // The range if planning fails: the plan comes back unwidened and all its frames are kept.
    keepEnd_ = plan.run.frameCount;
    // The request PlanFile planned, with the context: it plans again.
    if (MKT_PlanExcerpt(&x, &excerpt) != MKT_OK) return wide;
    wide.run.firstCentre = excerpt.run.firstCentre;
    wide.run.frameCount = excerpt.run.frameCount;
    // For 100 wanted frames with 30 of context before and 20 after, the run has 150 frames and the
    // kept range is [30, 130). HandOn cuts to that range.
    keepFirst_ = excerpt.keepFirst;
    keepEnd_ = excerpt.keepFirst + excerpt.frameCount;
    return wide;
}

bool VoicingStream::HandOn(ChunkResult& chunk, std::string& error) {
    const int64_t end = chunk.firstFrame + chunk.frameCount;
    // A chunk wholly inside the range goes on uncut, and is renumbered only if the range does not
    // start at 0. With [30, 130), a chunk of frames 64 to 127 goes on with firstFrame 34.
    if (chunk.firstFrame >= keepFirst_ && end <= keepEnd_) {
        if (keepFirst_ == 0) return downstream_(chunk, error);
        ChunkResult moved = std::move(chunk);
        moved.firstFrame -= keepFirst_;
        return downstream_(moved, error);
    }
    const int64_t from = std::max(chunk.firstFrame, keepFirst_), to = std::min(end, keepEnd_);
    // A chunk of context alone is dropped without an error. Past this point the chunk has at least
    // one frame, which the division for row below relies on.
    if (from >= to) return true;
    // With the range [30, 130), a chunk of frames 0 to 63 gives skip 30 and count 34, and its part
    // starts at frame 0.
    const size_t skip = static_cast<size_t>(from - chunk.firstFrame), count = static_cast<size_t>(to - from);
    // width is the number of values per frame. An empty vector stays empty: the spectrum may have
    // been dropped, and corePitch is filled only with the melody.
    auto cut = [skip, count](const auto& v, size_t width) {
        using Vector = std::decay_t<decltype(v)>;
        return v.empty() ? Vector() : Vector(v.begin() + skip * width, v.begin() + (skip + count) * width);
    };
    ChunkResult part;
    part.firstFrame = from - keepFirst_;
    part.frameCount = to - from;
    part.resultCode = chunk.resultCode;
    // Taken from the chunk itself, since rowSize_ is set only when the melody is wanted.
    const size_t row = chunk.spectrum.size() / static_cast<size_t>(chunk.frameCount);
    part.spectrum = cut(chunk.spectrum, row);
    part.pitch = cut(chunk.pitch, 1);
    part.level = cut(chunk.level, 1);
    part.harmonic = cut(chunk.harmonic, 1);
    part.confidence = cut(chunk.confidence, 1);
    part.voiced = cut(chunk.voiced, 1);
    part.corePitch = cut(chunk.corePitch, 1);
    return downstream_(part, error);
}

bool VoicingStream::Add(ChunkResult& chunk, std::string& error) {
    // This comes first because the history must hold the melody's pitch, which the voicing reads.
    // The history is copied before the chunk is moved into held_, which leaves its vectors
    // unusable here.
    if (melody_ && !PutMelodyPitch(chunk, error)) return false;
    if (pitch_.empty()) historyFirst_ = chunk.firstFrame;
    pitch_.insert(pitch_.end(), chunk.pitch.begin(), chunk.pitch.end());
    level_.insert(level_.end(), chunk.level.begin(), chunk.level.end());
    harmonic_.insert(harmonic_.end(), chunk.harmonic.begin(), chunk.harmonic.end());
    held_.push_back(std::move(chunk));
    return Release(false, error);
}

bool VoicingStream::PutMelodyPitch(ChunkResult& chunk, std::string& error) {
    if (chunk.spectrum.size() != static_cast<size_t>(chunk.frameCount) * rowSize_) {
        error = "the melody rule needs the spectrum rows";
        return false;
    }
    if (core_.empty()) melodyFirst_ = chunk.firstFrame;
    core_.insert(core_.end(), chunk.pitch.begin(), chunk.pitch.end());
    rows_.insert(rows_.end(), chunk.spectrum.begin(), chunk.spectrum.end());
    const int64_t end = melodyFirst_ + static_cast<int64_t>(core_.size());
    // Where the new chunk starts among the frames kept. If core_ held frames 90 to 99 and the
    // chunk brings 100 to 163, end is 164 and first is 100, so the rule gets 74 frames and starts
    // at index 10.
    const int64_t first = end - chunk.frameCount;
    // The core's pitch was copied to core_ above, so it can now move to corePitch, leaving pitch
    // to be sized for the rule's output.
    chunk.corePitch.swap(chunk.pitch);
    chunk.pitch.resize(static_cast<size_t>(chunk.frameCount));
    const int32_t found = MKT_ComputeMelodyPitch(core_.data(), rows_.data(), static_cast<int32_t>(core_.size()),
                                                 static_cast<int32_t>(first - melodyFirst_),
                                                 static_cast<int32_t>(chunk.frameCount), &melodyParam_,
                                                 chunk.pitch.data());
    if (found != MKT_OK) {
        error = found == MKT_ERR_MEMORY ? "the melody's pitch failed: not enough memory" : "the melody's pitch failed";
        return false;
    }
    // Swapping with an empty vector frees the memory, where clear would keep the capacity. The
    // rows the rule still needs are in rows_.
    if (!keepSpectrum_) std::vector<uint16_t>().swap(chunk.spectrum);
    // Only the melody rule's reach before the next chunk is read again.
    const int64_t keepFrom = end - melodyBefore_;
    if (keepFrom > melodyFirst_) {
        // With end 164 and a reach of 10 frames, keepFrom is 154: from a start at 90, 64 frames
        // leave core_ and 64 rows leave rows_, so both still begin at the same frame.
        const auto drop = static_cast<std::ptrdiff_t>(keepFrom - melodyFirst_);
        core_.erase(core_.begin(), core_.begin() + drop);
        rows_.erase(rows_.begin(), rows_.begin() + drop * static_cast<std::ptrdiff_t>(rowSize_));
        melodyFirst_ = keepFrom;
    }
    return true;
}

// Release first queues the runs still held, then every decision is waited for. If Release fails,
// nothing more is handed on.
bool VoicingStream::Finish(std::string& error) { return Release(true, error) && HandOnDecided(true, error); }

bool VoicingStream::HandOnDecided(bool all, std::string& error) {
    while (!deciding_.empty()) {
        Decided& front = deciding_.front();
        // Only the front is looked at, so a later run that finishes early waits its turn and frame
        // order holds. Up to maxDeciding_ runs this is a poll that does not block; beyond that the
        // caller waits, which bounds the chunks in flight.
        if (!all && deciding_.size() <= maxDeciding_ &&
            front.done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            break;
        }
        // Waits if need be, and rethrows what the task threw. The result and the chunks are read
        // only after it, when the worker has finished with them.
        front.done.get();
        // The local copy keeps the task, and with it the chunks behind the plain pointer, alive
        // after the pop.
        const Decided d = std::move(front);
        deciding_.pop_front();
        if (*d.result != MKT_OK) {
            error = VoicingError(*d.result);
            return false;
        }
        for (ChunkResult& chunk : *d.chunks) {
            if (!HandOn(chunk, error)) return false;
        }
    }
    return true;
}

bool VoicingStream::Release(bool atEnd, std::string& error) {
    const int64_t historyEnd = historyFirst_ + static_cast<int64_t>(pitch_.size());
    while (!held_.empty()) {
        // The held chunks at the front whose context after them is in,
        // decided together: each decision reads the context on both sides
        // again, which for short chunks is most of what it reads. As many
        // as kDecidedAtOnce frames hold (a longer chunk alone), decided
        // once no more fit, or at the end.
        // Fewer frames where the chunks carry long spectrum rows: the rows
        // a run holds stay within 2^19 values.
        const ChunkResult& front = held_.front();
        const int64_t row = front.frameCount > 0 ? static_cast<int64_t>(front.spectrum.size()) / front.frameCount : 0;
        // Rows of up to 256 values allow the full 2048 frames; rows of 264 allow 524288 / 264 =
        // 1985. The lower bound of 1 covers a row longer than the whole budget.
        const int64_t most = row > 0 ? std::min<int64_t>(kDecidedAtOnce, std::max<int64_t>(1, (int64_t{1} << 19) / row))
                                     : kDecidedAtOnce;
        size_t count = 0;
        int64_t frames = 0;
        bool full = false;
        while (count < held_.size()) {
            const ChunkResult& next = held_[count];
            // The test for count lets a chunk longer than the limit through as the first of its
            // run. With chunks of 600 frames and a limit of 2048, three are taken and the fourth,
            // which would make 2400, closes the run.
            if (count > 0 && frames + next.frameCount > most) {
                full = true;
                break;
            }
            // With an after_ of 50, a chunk ending at frame 600 has to wait until 650 frames are
            // in. At the end no more will come, so the rule gets the shorter context.
            if (!atEnd && historyEnd < next.firstFrame + next.frameCount + after_) break;
            frames += next.frameCount;
            ++count;
            if (frames >= most) {
                full = true;
                break;
            }
        }
        // A run that is ready but not full waits for later chunks; only the end releases it short.
        if (count == 0 || (!atEnd && !full)) break;
        const int64_t first = held_.front().firstFrame;
        // The chunks with up to before_ frames before them and after_ after them.
        const int64_t from = std::max(historyFirst_, first - before_);
        const int64_t to = std::min(historyEnd, first + frames + after_);
        const size_t offset = static_cast<size_t>(from - historyFirst_), span = static_cast<size_t>(to - from);
        // The task owns the chunks and, on a worker, a copy of their context.
        struct Task {
            std::vector<int32_t> level, harmonic, pitch;
            std::vector<ChunkResult> chunks;
        };
        auto task = std::make_shared<Task>();
        task->chunks.reserve(count);
        for (size_t k = 0; k < count; ++k) {
            task->chunks.push_back(std::move(held_.front()));
            held_.pop_front();
            // Sized here, so that a worker allocates nothing that outlives
            // its task in its own heap, between the analyses' blocks.
            ChunkResult& c = task->chunks.back();
            c.confidence.resize(static_cast<size_t>(c.frameCount));
            c.voiced.resize(static_cast<size_t>(c.frameCount));
        }
        auto result = std::make_shared<int32_t>(MKT_OK);
        const int64_t firstInContext = first - from;
        std::future<void> done;
        if (workers_) {
            // Copied because the history is trimmed below and grows with later calls of Add while
            // the worker reads. The settings are copied too, so the task does not touch this
            // object.
            task->level.assign(level_.begin() + offset, level_.begin() + offset + span);
            task->harmonic.assign(harmonic_.begin() + offset, harmonic_.begin() + offset + span);
            task->pitch.assign(pitch_.begin() + offset, pitch_.begin() + offset + span);
            const MKT_VoicingParam param = param_;
            const bool live = live_;
            done = workers_->Submit(
                [task, result, firstInContext, param, live] {
                    *result = Decide(task->level.data(), task->harmonic.data(), task->pitch.data(),
                                     static_cast<int64_t>(task->pitch.size()), firstInContext, param, live,
                                     task->chunks);
                },
                true);
        } else {
            *result = Decide(level_.data() + offset, harmonic_.data() + offset, pitch_.data() + offset,
                             static_cast<int64_t>(span), firstInContext, param_, live_, task->chunks);
            // A future that is ready from the start lets HandOnDecided treat both paths alike.
            std::promise<void> decided;
            decided.set_value();
            done = decided.get_future();
        }
        // Task is local to this function, so the record holds it as a void pointer for ownership
        // and reaches the chunks through the second member.
        deciding_.push_back(Decided{task, &task->chunks, result, std::move(done)});
        // Keep the context of the next held chunk (or of whatever comes next).
        const int64_t keepFrom = (held_.empty() ? historyEnd : held_.front().firstFrame) - before_;
        if (keepFrom > historyFirst_) {
            const auto drop = static_cast<std::ptrdiff_t>(std::min(keepFrom, historyEnd) - historyFirst_);
            pitch_.erase(pitch_.begin(), pitch_.begin() + drop);
            level_.erase(level_.begin(), level_.begin() + drop);
            harmonic_.erase(harmonic_.begin(), harmonic_.begin() + drop);
            historyFirst_ += drop;
        }
        // On this thread every decision is made already: handed on at once.
        if (!HandOnDecided(!workers_, error)) return false;
    }
    return true;
}

}  // namespace morvik_cli
