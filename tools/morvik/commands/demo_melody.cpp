// Melody synthesis: each tone is six harmonics with falling amplitudes, a
// 5.5 Hz vibrato of +-25 cents that sets in after the attack, and short
// attack and release ramps. Written through libsndfile under a temporary name.
#include "commands/demo_melody.h"

#include <sndfile.h>

#include <cmath>
#include <vector>

#include "output/output_plan.h"
#include "output/output_target.h"
#include "run/note_names.h"
#include "run/text_escape.h"

namespace morvik_cli {

namespace {

// Synthesises the melody in memory and writes it as one sound file. WriteDemo settles rate,
// channels, container and sample format first, so a refused option costs no synthesis and creates
// no output. Synthesise then renders the note table once as it stands and once an octave down, a
// steady drone is added, and the channels are interleaved. The samples go through libsndfile into
// an OutputTarget, which is committed only after the sound file has closed without error.
// DemoMelodyText reads the same table, so the printed notes follow any change to it.
struct Tone {
    int32_t note;  // < 0: a rest
    double seconds;
};

// Notes count semitones, with 69 at 440 Hz; the nine entries last 4.45 seconds together.
const Tone kMelody[] = {{60, 0.45}, {64, 0.45}, {67, 0.45}, {72, 0.7}, {-1, 0.5},
                        {69, 0.4},  {65, 0.4},  {62, 0.4},  {60, 0.7}};
constexpr double kPi = 3.141592653589793;

// One channel of the melody, transposed by the given semitones.
void Synthesise(std::vector<double>& out, int32_t rate, int32_t transpose, double gain) {
    out.clear();
    for (const Tone& tone : kMelody) {
        // The fraction is dropped for each tone: 0.45 s at 11025 Hz is 4961.25, so 4961 samples.
        // Transposition plays no part, which keeps the melody and its lower octave equally long.
        const int64_t n = static_cast<int64_t>(tone.seconds * rate);
        if (tone.note < 0) {
            out.insert(out.end(), static_cast<size_t>(n), 0.0);
            continue;
        }
        // Note 60 gives 440 * 2^(-9/12), about 261.6 Hz; with a transpose of -12 it gives about
        // 130.8 Hz.
        const double baseHz = 440.0 * std::pow(2.0, (tone.note + transpose - 69) / 12.0);
        double phase = 0.0;
        for (int64_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / rate;
            // The depth is 0 up to 0.12 s, 12.5 cents at 0.17 s and the full 25 from 0.22 s.
            const double depth = t < 0.12 ? 0.0 : std::min(1.0, (t - 0.12) / 0.1) * 25.0;  // cents
            const double hz = baseHz * std::pow(2.0, depth * std::sin(2 * kPi * 5.5 * t) / 1200.0);
            // Summing the phase step by step keeps the wave continuous while hz moves; computing
            // it as hz * t would make the vibrato swing wider as t grows.
            phase += 2 * kPi * hz / rate;
            double v = 0.0;
            for (int h = 1; h <= 6; ++h) {
                // Harmonics near or above half the sample rate would fold back as false tones. At
                // 2000 Hz the limit is 900 Hz, so note 60 keeps harmonics 1 to 3 and loses the
                // fourth at about 1047 Hz.
                if (h * hz < 0.45 * rate) v += std::sin(h * phase) / std::pow(h, 1.2);
            }
            const double attack = std::min(1.0, t / 0.02);
            const double release = std::min(1.0, (tone.seconds - t) / 0.04);
            const double decay = std::exp(-0.8 * t);
            // The six amplitudes add up to about 2.15 at most, so the factor 0.45 holds the peak
            // near 0.97, inside the full scale of 1.0.
            out.push_back(gain * 0.45 * v * attack * release * decay);
        }
    }
}

}  // namespace

std::string DemoMelodyText() {
    std::string text;
    for (const Tone& tone : kMelody) {
        if (!text.empty()) text += ' ';
        text += tone.note < 0 ? "(rest)" : NoteName(tone.note);
    }
    return text;
}

bool WriteDemo(const std::string& path, const DemoOptions& options, std::string& error) {
    if (options.sampleRate < 1000 || options.sampleRate > 384000) {
        error = "--rate " + std::to_string(options.sampleRate) + ": must be between 1000 and 384000 Hz";
        return false;
    }
    if (options.channels < 1 || options.channels > 8) {
        error = "--channels " + std::to_string(options.channels) + ": must be between 1 and 8";
        return false;
    }
    const std::string ext = Extension(path);
    int container;
    if (ext == "wav") container = SF_FORMAT_WAV;
    else if (ext == "aif" || ext == "aiff") container = SF_FORMAT_AIFF;
    else if (ext == "flac") container = SF_FORMAT_FLAC;
    else if (ext == "ogg" || ext == "oga") container = SF_FORMAT_OGG;
    else {
        error = "cannot write " + DisplayName(path) + ": the name must end in .wav, .aif, .aiff, .flac or .ogg";
        return false;
    }
    const std::string& f = options.sampleFormat;
    int subtype;
    // Ogg is matched first, so sampleFormat is not even checked for it.
    if (container == SF_FORMAT_OGG) subtype = SF_FORMAT_VORBIS;
    else if (f == "8") subtype = container == SF_FORMAT_WAV ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_S8;
    else if (f == "16") subtype = SF_FORMAT_PCM_16;
    else if (f == "24") subtype = SF_FORMAT_PCM_24;
    else if (f == "32") subtype = SF_FORMAT_PCM_32;
    else if (f == "float") subtype = SF_FORMAT_FLOAT;
    else {
        error = "--bits " + f + ": must be 8, 16, 24, 32 or float";
        return false;
    }
    // The Vorbis encoder takes rates up to 200 kHz only.
    constexpr int32_t kVorbisMaxRate = 200000;
    if (container == SF_FORMAT_OGG && options.sampleRate > kVorbisMaxRate) {
        error = "--rate " + std::to_string(options.sampleRate) + ": Ogg Vorbis holds rates up to " +
                std::to_string(kVorbisMaxRate) + " Hz (.flac or .wav take up to 384000)";
        return false;
    }
    SF_INFO info{};
    info.samplerate = options.sampleRate;
    info.channels = options.channels;
    info.format = container | subtype;
    // Catches pairs that are valid apart but not together, such as float samples in a .flac file.
    if (!sf_format_check(&info)) {
        error = "--bits " + f + ": " + ext + " files cannot hold these samples";
        return false;
    }

    std::vector<double> melody, lower, drone;
    Synthesise(melody, options.sampleRate, 0, 1.0);
    Synthesise(lower, options.sampleRate, -12, 0.8);
    const size_t frames = melody.size();
    drone.resize(frames);
    for (size_t i = 0; i < frames; ++i) drone[i] = 0.1 * std::sin(2 * kPi * 220.0 * i / options.sampleRate);
    std::vector<double> interleaved(frames * static_cast<size_t>(options.channels));
    for (size_t i = 0; i < frames; ++i) {
        for (int32_t ch = 0; ch < options.channels; ++ch) {
            // With 3 channels, frame 2 of channel index 1 lands at 2 * 3 + 1 = 7.
            interleaved[i * options.channels + ch] = ch == 0 ? melody[i] : ch == 1 ? lower[i] : drone[i];
        }
    }

    OutputTarget target;
    if (!target.Open(path, error)) return false;
    // SF_FALSE leaves the descriptor open after sf_close, since the stream still belongs to target
    // and Commit comes later.
    SNDFILE* sf = sf_open_fd(fileno(target.Stream()), SFM_WRITE, &info, SF_FALSE);
    if (!sf) {
        error = "cannot write " + DisplayName(path) + ": " + sf_strerror(nullptr);
        return false;
    }
    const sf_count_t written = sf_writef_double(sf, interleaved.data(), static_cast<sf_count_t>(frames));
    // Read before sf_close, which frees the handle.
    const int code = sf_error(sf);
    // Closing can still write buffered data and the final header, so its result counts towards
    // success and it must come before Commit.
    const int closed = sf_close(sf);
    if (written != static_cast<sf_count_t>(frames) || closed != 0) {
        error = "cannot write " + DisplayName(path) + ": the sound could not be written" +
                (code != SF_ERR_NO_ERROR ? std::string(" (") + sf_error_number(code) + ")" : "");
        return false;
    }
    return target.Commit(error);
}

}  // namespace morvik_cli
