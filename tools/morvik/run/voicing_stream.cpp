// Holds chunks and a bounded history of per-frame outputs: the context
// before the oldest held chunk and every frame after it, at most a chunk
// plus the rule's context on either side.
#include "run/voicing_stream.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

namespace morvik_cli {

bool VoicingStream::Start(int32_t sampleRate, int64_t frameStep, double threshold, ChunkConsumer downstream,
                          std::string& error, bool live) {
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
    downstream_ = std::move(downstream);
    held_.clear();
    keepFirst_ = 0;
    keepEnd_ = INT64_MAX;
    historyFirst_ = 0;
    pitch_.clear();
    level_.clear();
    harmonic_.clear();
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

bool VoicingStream::HandOn(const ChunkResult& chunk, std::string& error) {
    const int64_t end = chunk.firstFrame + chunk.frameCount;
    if (chunk.firstFrame >= keepFirst_ && end <= keepEnd_) {
        if (keepFirst_ == 0) return downstream_(chunk, error);
        ChunkResult moved = chunk;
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
    return downstream_(part, error);
}

bool VoicingStream::Add(const ChunkResult& chunk, std::string& error) {
    if (pitch_.empty()) historyFirst_ = chunk.firstFrame;
    pitch_.insert(pitch_.end(), chunk.pitch.begin(), chunk.pitch.end());
    level_.insert(level_.end(), chunk.level.begin(), chunk.level.end());
    harmonic_.insert(harmonic_.end(), chunk.harmonic.begin(), chunk.harmonic.end());
    held_.push_back(chunk);
    return Release(false, error);
}

bool VoicingStream::Finish(std::string& error) { return Release(true, error); }

bool VoicingStream::Release(bool atEnd, std::string& error) {
    const int64_t historyEnd = historyFirst_ + static_cast<int64_t>(pitch_.size());
    while (!held_.empty()) {
        ChunkResult& chunk = held_.front();
        const int64_t chunkEnd = chunk.firstFrame + chunk.frameCount;
        if (!atEnd && historyEnd < chunkEnd + after_) break;
        // The chunk with up to before_ frames before it and after_ after it.
        const int64_t from = std::max(historyFirst_, chunk.firstFrame - before_);
        const int64_t to = std::min(historyEnd, chunkEnd + after_);
        const int64_t offset = from - historyFirst_;
        chunk.confidence.assign(static_cast<size_t>(chunk.frameCount), 0.0);
        chunk.voiced.assign(static_cast<size_t>(chunk.frameCount), 0);
        const int32_t result = (live_ ? MKT_ComputeLiveVoicing : MKT_ComputeVoicing)(
            level_.data() + offset, harmonic_.data() + offset, pitch_.data() + offset, static_cast<int32_t>(to - from),
            static_cast<int32_t>(chunk.firstFrame - from), static_cast<int32_t>(chunk.frameCount), &param_,
            chunk.confidence.data(), chunk.voiced.data());
        if (result != MKT_OK) {
            error = result == MKT_ERR_MEMORY ? "voicing failed: not enough memory" : "voicing failed";
            return false;
        }
        if (!HandOn(chunk, error)) return false;
        held_.pop_front();
        // Keep the context of the next held chunk (or of whatever comes next).
        const int64_t keepFrom = (held_.empty() ? historyEnd : held_.front().firstFrame) - before_;
        if (keepFrom > historyFirst_) {
            const auto drop = static_cast<std::ptrdiff_t>(std::min(keepFrom, historyEnd) - historyFirst_);
            pitch_.erase(pitch_.begin(), pitch_.begin() + drop);
            level_.erase(level_.begin(), level_.begin() + drop);
            harmonic_.erase(harmonic_.begin(), harmonic_.begin() + drop);
            historyFirst_ += drop;
        }
    }
    return true;
}

}  // namespace morvik_cli
