// The Vamp plugin's shell: parameters, the host's blocks into the stream,
// the stream's frames and the tracker's notes out as features.
//
// The host tells no length and pads its last block with zeros. Hosts hand
// over blocks while the block's start lies inside the sound, so the sound
// reaches at least one sample past the start of the last block, and past
// its last sample that is not silent; the plugin takes it to end at the
// later of the two. Until the next block shows how far the sound goes, a
// block's samples after its first are held back (the stream's frames
// depend on the samples before the end only: silence after the end never
// changes them, so a sound cut in trailing silence gives the same frames).
//
// The stream and the note tracker belong to a worker thread from
// initialise() to the end of the run: the host's thread converts and queues
// the samples (at most kQueueFrames at a time, then it waits) and hands
// over the features the worker has finished; getRemainingFeatures() waits
// for the rest. The features are those of one thread feeding the stream
// block by block, in the same order.
#include "morvik_plugin.h"

#include <algorithm>
#include <iostream>
#include <system_error>

#include "host_samples.h"
#include "morvik.h"

namespace morvik_vamp {

namespace {

// Sample frames the host's thread may queue before it waits for the worker.
constexpr int64_t kQueueFrames = int64_t{1} << 20;

void Append(Vamp::Plugin::FeatureSet& to, Vamp::Plugin::FeatureSet& from) {
    for (auto& [output, list] : from) {
        Vamp::Plugin::FeatureList& target = to[output];
        target.insert(target.end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
    }
}

}  // namespace

MorvikPlugin::MorvikPlugin(float inputSampleRate) : Vamp::Plugin(inputSampleRate) {
    for (int c = 0; c < kControlCount; ++c) m_controls[c] = ControlSpecs()[c].defaultValue;
}

MorvikPlugin::~MorvikPlugin() { Stop(); }

std::string MorvikPlugin::getDescription() const {
    return "Pitch per frame with its voicing, notes, the semitone spectrum, level and harmonic sum: the values of "
           "morvik pitch and morvik notes";
}

int MorvikPlugin::getPluginVersion() const { return MKT_GetVersion(); }

Vamp::Plugin::ParameterList MorvikPlugin::getParameterDescriptors() const {
    ParameterList list;
    for (const ControlSpec& spec : ControlSpecs()) {
        ParameterDescriptor d;
        d.identifier = spec.identifier;
        d.name = spec.name;
        d.description = spec.description;
        d.unit = spec.unit;
        d.minValue = spec.minValue;
        d.maxValue = spec.maxValue;
        d.defaultValue = spec.defaultValue;
        d.isQuantized = spec.whole;
        d.quantizeStep = spec.whole ? 1.0f : 0.0f;
        d.valueNames = spec.valueNames;
        list.push_back(d);
    }
    return list;
}

float MorvikPlugin::getParameter(std::string identifier) const {
    for (int c = 0; c < kControlCount; ++c) {
        if (identifier == ControlSpecs()[c].identifier) return m_controls[c];
    }
    return 0.0f;
}

void MorvikPlugin::setParameter(std::string identifier, float value) {
    for (int c = 0; c < kControlCount; ++c) {
        if (identifier == ControlSpecs()[c].identifier) m_controls[c] = ClampControl(static_cast<Control>(c), value);
    }
}

OutputShape MorvikPlugin::Shape() const {
    const size_t step = m_step > 0 ? m_step : getPreferredStepSize();
    auto whole = [this](Control c) { return static_cast<int32_t>(ClampControl(c, m_controls[c])); };
    return OutputShape{m_inputSampleRate, step, whole(kLowestNote), whole(kNoteCount), whole(kBinsPerNote)};
}

Vamp::Plugin::OutputList MorvikPlugin::getOutputDescriptors() const { return OutputDescriptors(Shape()); }

bool MorvikPlugin::initialise(size_t channels, size_t stepSize, size_t blockSize) {
    Stop();
    m_ready = false;
    std::string why;
    // Every sample must come by: a block shorter than the step would skip some.
    if (blockSize < stepSize) {
        std::cerr << "morvik: the block size must be at least the step size (" << stepSize << ")\n";
        return false;
    }
    if (!ResolveRunSettings(m_controls, m_inputSampleRate, channels, stepSize, m_run, why)) {
        std::cerr << "morvik: " << why << "\n";
        return false;
    }
    m_channels = channels;
    m_step = stepSize;
    m_block = blockSize;
    m_ready = Start();
    return m_ready;
}

void MorvikPlugin::reset() {
    if (!m_ready) return;
    Stop();
    m_ready = Start();
}

bool MorvikPlugin::Start() {
    if (MKT_CreateStream(&m_run.stream, &m_stream) != MKT_OK) return false;
    if (MKT_CreateNoteTracker(&m_run.notes, &m_notes) != MKT_OK) {
        Stop();
        return false;
    }
    m_calls = 0;
    m_lastStart = 0;
    m_taken = 0;
    m_fed = 0;
    m_soundEnd = 0;
    m_done = false;
    m_held.clear();
    m_held.reserve(2 * m_block * m_channels);
    m_queue.clear();
    m_queued = 0;
    m_finishing = false;
    m_abandon = false;
    m_workerDone = false;
    m_made.clear();
    try {
        m_worker = std::thread(&MorvikPlugin::Work, this);
    } catch (const std::system_error&) {  // no thread to be had: initialise() fails
        Stop();
        return false;
    }
    return true;
}

void MorvikPlugin::Stop() {
    if (m_worker.joinable()) {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_abandon = true;
        }
        m_wake.notify_all();
        m_worker.join();
    }
    MKT_DestroyStream(m_stream);
    m_stream = nullptr;
    MKT_DestroyNoteTracker(m_notes);
    m_notes = nullptr;
}

MKT_StreamFrames MorvikPlugin::Arrays(int64_t capacity) {
    const size_t n = static_cast<size_t>(std::max<int64_t>(1, capacity));
    const size_t row = static_cast<size_t>(m_run.stream.noteCount) * static_cast<size_t>(m_run.stream.binsPerNote);
    if (m_pitch.size() < n) {
        m_pitch.resize(n);
        m_level.resize(n);
        m_harmonic.resize(n);
        m_confidence.resize(n);
        m_voiced.resize(n);
        m_spectrum.resize(n * row);
        m_noteRoom.resize(n + 2);
    }
    MKT_StreamFrames out{};
    out.spectrum = m_spectrum.data();
    out.pitch = m_pitch.data();
    out.level = m_level.data();
    out.harmonic = m_harmonic.data();
    out.confidence = m_confidence.data();
    out.voiced = m_voiced.data();
    out.capacity = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(n), INT32_MAX - 2));
    return out;
}

bool MorvikPlugin::Collect(MKT_StreamFrames& out, FeatureSet& features) {
    if (out.written == 0) return true;
    const OutputShape shape = Shape();
    const size_t row = static_cast<size_t>(m_run.stream.noteCount) * static_cast<size_t>(m_run.stream.binsPerNote);
    const FrameArrays frames{out.firstFrame, out.written, m_pitch.data(),  m_level.data(), m_harmonic.data(),
                             m_confidence.data(), m_voiced.data(), m_spectrum.data(), row};
    AddFrameFeatures(frames, shape, m_run.stream.refFreq, features);
    int32_t written = 0;
    if (MKT_PushNoteFrames(m_notes, m_voiced.data(), m_pitch.data(), m_level.data(), m_spectrum.data(), out.written,
                           m_noteRoom.data(), out.written + 2, &written) != MKT_OK) {
        return false;
    }
    AddNoteFeatures(m_noteRoom.data(), written, shape, m_run.stream.refFreq, features);
    return true;
}

bool MorvikPlugin::Feed(const int16_t* samples, int64_t frames, FeatureSet& features) {
    int64_t capacity = 0;
    if (MKT_GetStreamCapacity(m_stream, frames, &capacity) != MKT_OK) return false;
    MKT_StreamFrames out = Arrays(capacity);
    if (MKT_FeedStream(m_stream, samples, frames, &out) != MKT_OK) return false;
    return Collect(out, features);
}

Vamp::Plugin::FeatureSet MorvikPlugin::process(const float* const* inputBuffers, Vamp::RealTime) {
    if (!m_ready || m_done) return FeatureSet();
    // Block k holds sample frames [k x step, k x step + block): only those
    // past what was taken are new.
    const int64_t start = m_calls * static_cast<int64_t>(m_step);
    ++m_calls;
    m_lastStart = start;
    const int64_t block = static_cast<int64_t>(m_block);
    const int64_t from = std::max<int64_t>(0, m_taken - start);
    const int64_t count = block > from ? block - from : 0;
    const size_t channels = m_channels;
    const size_t first = m_held.size();
    m_held.resize(first + static_cast<size_t>(count) * channels);
    int16_t* out = m_held.data() + first;
    Pcm16FromHostFloats(inputBuffers, channels, from, count, out);
    // The last new sample frame that is not silent, searched from the end.
    int64_t last = static_cast<int64_t>(count * channels) - 1;
    while (last >= 0 && out[last] == 0) --last;
    if (last >= 0) m_soundEnd = start + from + last / static_cast<int64_t>(channels) + 1;
    m_taken = std::max(m_taken, start + block);
    FeedHeld(std::max(m_soundEnd, start + 1));
    return TakeReady();
}

// Queues sample frames [m_fed, min(end, m_taken)) for the worker, waiting
// while the queue is full.
void MorvikPlugin::FeedHeld(int64_t end) {
    const int64_t count = std::min(end, m_taken) - m_fed;
    if (count <= 0) return;
    const std::ptrdiff_t values = static_cast<std::ptrdiff_t>(count) * static_cast<std::ptrdiff_t>(m_channels);
    std::vector<int16_t> piece(m_held.begin(), m_held.begin() + values);
    m_held.erase(m_held.begin(), m_held.begin() + values);
    m_fed += count;
    std::unique_lock<std::mutex> hold(m_lock);
    m_wake.wait(hold, [this] { return m_queued < kQueueFrames || m_workerDone; });
    if (m_workerDone) return;  // failed: nothing more is analysed
    m_queue.push_back(std::move(piece));
    m_queued += count;
    hold.unlock();
    m_wake.notify_all();
}

Vamp::Plugin::FeatureSet MorvikPlugin::TakeReady() {
    FeatureSet features;
    std::lock_guard<std::mutex> hold(m_lock);
    features.swap(m_made);
    return features;
}

// The worker: feeds every queued piece in order, then (unless abandoned)
// finishes the stream and the notes.
void MorvikPlugin::Work() {
    const int64_t channels = static_cast<int64_t>(m_channels);
    bool failed = false;
    int64_t fed = 0;  // sample frames fed to the stream
    for (;;) {
        std::unique_lock<std::mutex> hold(m_lock);
        m_wake.wait(hold, [this] { return !m_queue.empty() || m_finishing || m_abandon; });
        if (m_abandon || (m_queue.empty() && m_finishing)) break;
        std::vector<int16_t> piece = std::move(m_queue.front());
        m_queue.pop_front();
        const int64_t frames = static_cast<int64_t>(piece.size()) / channels;
        m_queued -= frames;
        hold.unlock();
        m_wake.notify_all();
        FeatureSet made;
        failed = !Feed(piece.data(), frames, made);
        fed += frames;
        hold.lock();
        Append(m_made, made);
        if (failed) break;
    }
    FeatureSet made;
    bool finish = false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        finish = !failed && !m_abandon;
    }
    if (finish && fed > 0) Finish(made);  // no samples: no frames
    {
        std::lock_guard<std::mutex> hold(m_lock);
        Append(m_made, made);
        m_workerDone = true;
    }
    m_wake.notify_all();
}

bool MorvikPlugin::Finish(FeatureSet& features) {
    for (;;) {
        MKT_StreamFrames out = Arrays(4096);
        if (MKT_FinishStream(m_stream, &out) != MKT_OK || !Collect(out, features)) return false;
        if (out.written < out.capacity) break;
    }
    MKT_Note last[2];
    int32_t written = 0;
    if (MKT_FinishNotes(m_notes, last, 2, &written) != MKT_OK) return false;
    AddNoteFeatures(last, written, Shape(), m_run.stream.refFreq, features);
    return true;
}

Vamp::Plugin::FeatureSet MorvikPlugin::getRemainingFeatures() {
    if (!m_ready || m_done) return FeatureSet();
    m_done = true;  // until reset()
    if (m_calls > 0) FeedHeld(std::max(m_soundEnd, m_lastStart + 1));
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_finishing = true;
    }
    m_wake.notify_all();
    if (m_worker.joinable()) m_worker.join();
    return TakeReady();
}

}  // namespace morvik_vamp
