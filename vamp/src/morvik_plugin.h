// The Vamp plugin: a thin host-facing shell over the companion's stream and
// note tracker. The host's blocks (any size, overlapping when the block is
// longer than the step) are buffered into the stream; each frame it hands
// back becomes a feature of every per-frame output, each final note a
// feature of the notes output.
#pragma once

#include <vamp-sdk/Plugin.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "morvik_track.h"
#include "plugin_outputs.h"
#include "plugin_settings.h"

namespace morvik_vamp {

class MorvikPlugin : public Vamp::Plugin {
public:
    explicit MorvikPlugin(float inputSampleRate);
    ~MorvikPlugin() override;

    std::string getIdentifier() const override { return "morvik"; }
    std::string getName() const override { return "Morvik Pitch and Notes"; }
    std::string getDescription() const override;
    std::string getMaker() const override { return "morvik"; }
    int getPluginVersion() const override;
    std::string getCopyright() const override { return "morvik project"; }

    InputDomain getInputDomain() const override { return TimeDomain; }
    size_t getPreferredStepSize() const override { return DefaultStepSize(m_inputSampleRate); }
    size_t getPreferredBlockSize() const override { return getPreferredStepSize(); }
    size_t getMinChannelCount() const override { return 1; }
    size_t getMaxChannelCount() const override { return 2; }

    ParameterList getParameterDescriptors() const override;
    float getParameter(std::string identifier) const override;
    void setParameter(std::string identifier, float value) override;

    OutputList getOutputDescriptors() const override;

    bool initialise(size_t channels, size_t stepSize, size_t blockSize) override;
    void reset() override;
    FeatureSet process(const float* const* inputBuffers, Vamp::RealTime timestamp) override;
    FeatureSet getRemainingFeatures() override;

private:
    OutputShape Shape() const;
    bool Start();
    void Stop();
    bool Feed(const int16_t* samples, int64_t frames, FeatureSet& features);
    bool Finish(FeatureSet& features);
    void FeedHeld(int64_t end);
    void Work();
    FeatureSet TakeReady();
    bool Collect(MKT_StreamFrames& out, FeatureSet& features);
    MKT_StreamFrames Arrays(int64_t capacity);

    float m_controls[kControlCount];
    RunSettings m_run{};
    size_t m_channels = 0;
    size_t m_step = 0;
    size_t m_block = 0;
    bool m_ready = false;
    MKT_Stream* m_stream = nullptr;
    MKT_NoteTracker* m_notes = nullptr;

    bool m_done = false;         // getRemainingFeatures() has run: nothing more until reset()
    int64_t m_calls = 0;         // process() calls since the start: block k starts at k x step
    int64_t m_lastStart = 0;     // the start of the latest block
    int64_t m_taken = 0;         // sample frames taken from the host
    int64_t m_fed = 0;           // sample frames fed to the stream
    int64_t m_soundEnd = 0;      // one past the latest sample frame that is not silent
    std::vector<int16_t> m_held; // sample frames [m_fed, m_taken), interleaved

    // The analysis runs on a worker thread while the host reads on: the
    // host's thread queues the samples to feed, the worker feeds them to
    // the stream and leaves the features for the next process() call.
    std::thread m_worker;
    std::mutex m_lock;                          // guards the members below
    std::condition_variable m_wake;             // work queued, room made, or the run done
    std::deque<std::vector<int16_t>> m_queue;   // samples for the stream, in order
    int64_t m_queued = 0;                       // sample frames in m_queue
    bool m_finishing = false;                   // no more samples: finish the stream
    bool m_abandon = false;                     // stop at once (reset, destruction)
    bool m_workerDone = false;
    FeatureSet m_made;                          // made by the worker, not handed over yet
    std::vector<uint16_t> m_spectrum;
    std::vector<int32_t> m_pitch, m_level, m_harmonic;
    std::vector<double> m_confidence;
    std::vector<uint8_t> m_voiced;
    std::vector<MKT_Note> m_noteRoom;
};

}  // namespace morvik_vamp
