// Holds chunks and a bounded history of per-frame outputs: the context
// before the oldest held chunk and every frame after it, at most a chunk
// plus the rule's context on either side.
#include "run/voicing_stream.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace morvik_cli {

namespace {

// The chunk's voicing from frameCount frames of context in which the chunk
// starts at firstFrame; the companion's result code.
// rows (null without the melody): the spectrum rows of the same frames.
int32_t Decide(const int32_t* level, const int32_t* harmonic, const int32_t* pitch, const uint16_t* rows,
               int64_t frameCount, int64_t firstFrame, const MKT_VoicingParam& param, bool live,
               const MKT_NoteParam& melody, bool keepSpectrum, ChunkResult& chunk) {
    chunk.confidence.assign(static_cast<size_t>(chunk.frameCount), 0.0);
    chunk.voiced.assign(static_cast<size_t>(chunk.frameCount), 0);
    // The track's pitch is the melody's, over the whole context (exact
    // where the voicing reads it: the context before holds the melody
    // rule's reach too), and the voicing reads it; the core's is kept beside.
    std::vector<int32_t> melodyPitch;
    if (rows != nullptr) {
        melodyPitch.resize(static_cast<size_t>(frameCount));
        const int32_t found = MKT_ComputeMelodyPitch(pitch, rows, static_cast<int32_t>(frameCount), 0,
                                                     static_cast<int32_t>(frameCount), &melody, melodyPitch.data());
        if (found != MKT_OK) return found;
        pitch = melodyPitch.data();
    }
    const int32_t result = (live ? MKT_ComputeLiveVoicing : MKT_ComputeVoicing)(
        level, harmonic, pitch, static_cast<int32_t>(frameCount), static_cast<int32_t>(firstFrame),
        static_cast<int32_t>(chunk.frameCount), &param, chunk.confidence.data(), chunk.voiced.data());
    if (result != MKT_OK || rows == nullptr) return result;
    chunk.corePitch.swap(chunk.pitch);
    chunk.pitch.assign(melodyPitch.begin() + firstFrame, melodyPitch.begin() + firstFrame + chunk.frameCount);
    if (!keepSpectrum) std::vector<uint16_t>().swap(chunk.spectrum);
    return MKT_OK;
}

std::string VoicingError(int32_t result) {
    return result == MKT_ERR_MEMORY ? "voicing failed: not enough memory" : "voicing failed";
}

}  // namespace

VoicingStream::~VoicingStream() {
    for (Decided& d : deciding_) d.done.wait();
}

bool VoicingStream::Start(int32_t sampleRate, int64_t frameStep, double threshold, ChunkConsumer downstream,
                          std::string& error, bool live, ThreadPool* workers, const MKT_NoteParam* melody,
                          bool keepSpectrum) {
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
    rows_.clear();
    if (melody_) {
        // (The voicing's context before holds the melody rule's reach.)
        melodyParam_ = *melody;
        if (MKT_GetMelodyContext(&melodyParam_, nullptr, nullptr) != MKT_OK) {
            error = "the melody rule cannot use this grid";
            return false;
        }
        rowSize_ = static_cast<size_t>(melody->noteCount) * static_cast<size_t>(melody->binsPerNote);
    }
    downstream_ = std::move(downstream);
    held_.clear();
    keepFirst_ = 0;
    keepEnd_ = INT64_MAX;
    historyFirst_ = 0;
    pitch_.clear();
    level_.clear();
    harmonic_.clear();
    rows_.clear();
    for (Decided& d : deciding_) d.done.wait();
    deciding_.clear();
    workers_ = workers;
    maxDeciding_ = workers ? workers->Size() / 2 + 2 : 0;
    return true;
}

FilePlan VoicingStream::WithContext(const FilePlan& plan) {
    MKT_ExcerptRequest x = plan.excerpt;
    x.flags |= MKT_EXCERPT_VOICING | (live_ ? MKT_EXCERPT_LIVE : 0);
    MKT_Excerpt excerpt;
    FilePlan wide = plan;
    keepFirst_ = 0;
    keepEnd_ = plan.run.frameCount;
    // The request PlanFile planned, with the context: it plans again.
    if (MKT_PlanExcerpt(&x, &excerpt) != MKT_OK) return wide;
    wide.run.firstCentre = excerpt.run.firstCentre;
    wide.run.frameCount = excerpt.run.frameCount;
    keepFirst_ = excerpt.keepFirst;
    keepEnd_ = excerpt.keepFirst + excerpt.frameCount;
    return wide;
}

bool VoicingStream::HandOn(ChunkResult& chunk, std::string& error) {
    const int64_t end = chunk.firstFrame + chunk.frameCount;
    if (chunk.firstFrame >= keepFirst_ && end <= keepEnd_) {
        if (keepFirst_ == 0) return downstream_(chunk, error);
        ChunkResult moved = std::move(chunk);
        moved.firstFrame -= keepFirst_;
        return downstream_(moved, error);
    }
    const int64_t from = std::max(chunk.firstFrame, keepFirst_), to = std::min(end, keepEnd_);
    if (from >= to) return true;
    const size_t skip = static_cast<size_t>(from - chunk.firstFrame), count = static_cast<size_t>(to - from);
    auto cut = [skip, count](const auto& v, size_t width) {
        using Vector = std::decay_t<decltype(v)>;
        return v.empty() ? Vector() : Vector(v.begin() + skip * width, v.begin() + (skip + count) * width);
    };
    ChunkResult part;
    part.firstFrame = from - keepFirst_;
    part.frameCount = to - from;
    part.resultCode = chunk.resultCode;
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
    if (pitch_.empty()) historyFirst_ = chunk.firstFrame;
    pitch_.insert(pitch_.end(), chunk.pitch.begin(), chunk.pitch.end());
    level_.insert(level_.end(), chunk.level.begin(), chunk.level.end());
    harmonic_.insert(harmonic_.end(), chunk.harmonic.begin(), chunk.harmonic.end());
    if (melody_) {
        if (chunk.spectrum.size() != static_cast<size_t>(chunk.frameCount) * rowSize_) {
            error = "the melody rule needs the spectrum rows";
            return false;
        }
        rows_.insert(rows_.end(), chunk.spectrum.begin(), chunk.spectrum.end());
    }
    held_.push_back(std::move(chunk));
    return Release(false, error);
}

bool VoicingStream::Finish(std::string& error) { return Release(true, error) && HandOnDecided(true, error); }

bool VoicingStream::HandOnDecided(bool all, std::string& error) {
    while (!deciding_.empty()) {
        Decided& front = deciding_.front();
        if (!all && deciding_.size() <= maxDeciding_ &&
            front.done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            break;
        }
        front.done.get();
        const Decided d = std::move(front);
        deciding_.pop_front();
        if (*d.result != MKT_OK) {
            error = VoicingError(*d.result);
            return false;
        }
        if (!HandOn(*d.chunk, error)) return false;
    }
    return true;
}

bool VoicingStream::Release(bool atEnd, std::string& error) {
    const int64_t historyEnd = historyFirst_ + static_cast<int64_t>(pitch_.size());
    while (!held_.empty()) {
        ChunkResult& chunk = held_.front();
        const int64_t chunkEnd = chunk.firstFrame + chunk.frameCount;
        if (!atEnd && historyEnd < chunkEnd + after_) break;
        // The chunk with up to before_ frames before it and after_ after it.
        const int64_t from = std::max(historyFirst_, chunk.firstFrame - before_);
        const int64_t to = std::min(historyEnd, chunkEnd + after_);
        const size_t offset = static_cast<size_t>(from - historyFirst_), count = static_cast<size_t>(to - from);
        if (workers_) {
            // The task owns the chunk and a copy of its context.
            struct Task {
                std::vector<int32_t> level, harmonic, pitch;
                std::vector<uint16_t> rows;
                ChunkResult chunk;
            };
            auto task = std::make_shared<Task>();
            task->level.assign(level_.begin() + offset, level_.begin() + offset + count);
            task->harmonic.assign(harmonic_.begin() + offset, harmonic_.begin() + offset + count);
            task->pitch.assign(pitch_.begin() + offset, pitch_.begin() + offset + count);
            if (melody_) {
                task->rows.assign(rows_.begin() + static_cast<std::ptrdiff_t>(offset * rowSize_),
                                  rows_.begin() + static_cast<std::ptrdiff_t>((offset + count) * rowSize_));
            }
            task->chunk = std::move(chunk);
            // Sized here, so that the worker allocates nothing that outlives
            // its task in its own heap, between the analyses' blocks.
            task->chunk.confidence.resize(static_cast<size_t>(task->chunk.frameCount));
            task->chunk.voiced.resize(static_cast<size_t>(task->chunk.frameCount));
            const int64_t first = task->chunk.firstFrame - from;
            auto result = std::make_shared<int32_t>(MKT_OK);
            std::shared_ptr<ChunkResult> decided(task, &task->chunk);
            const MKT_VoicingParam param = param_;
            const bool live = live_, melody = melody_, keep = keepSpectrum_;
            const MKT_NoteParam grid = melodyParam_;
            std::future<void> done = workers_->Submit(
                [task, result, first, param, live, melody, grid, keep] {
                    *result = Decide(task->level.data(), task->harmonic.data(), task->pitch.data(),
                                     melody ? task->rows.data() : nullptr, static_cast<int64_t>(task->pitch.size()),
                                     first, param, live, grid, keep, task->chunk);
                },
                true);
            deciding_.push_back(Decided{decided, result, std::move(done)});
        } else {
            const int32_t result =
                Decide(level_.data() + offset, harmonic_.data() + offset, pitch_.data() + offset,
                       melody_ ? rows_.data() + offset * rowSize_ : nullptr, to - from, chunk.firstFrame - from, param_,
                       live_, melodyParam_, keepSpectrum_, chunk);
            if (result != MKT_OK) {
                error = VoicingError(result);
                return false;
            }
            if (!HandOn(chunk, error)) return false;
        }
        held_.pop_front();
        // Keep the context of the next held chunk (or of whatever comes next).
        const int64_t keepFrom = (held_.empty() ? historyEnd : held_.front().firstFrame) - before_;
        if (keepFrom > historyFirst_) {
            const auto drop = static_cast<std::ptrdiff_t>(std::min(keepFrom, historyEnd) - historyFirst_);
            pitch_.erase(pitch_.begin(), pitch_.begin() + drop);
            level_.erase(level_.begin(), level_.begin() + drop);
            harmonic_.erase(harmonic_.begin(), harmonic_.begin() + drop);
            if (melody_) rows_.erase(rows_.begin(), rows_.begin() + drop * static_cast<std::ptrdiff_t>(rowSize_));
            historyFirst_ += drop;
        }
        if (!HandOnDecided(false, error)) return false;
    }
    return true;
}

}  // namespace morvik_cli
