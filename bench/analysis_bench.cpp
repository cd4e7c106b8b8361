// Benchmarks of the analysis on synthetic recordings, each workload run on the
// fast path (what the exported functions use) and on the plain reference, and
// a closing table: real-time factor, spectrum probe samples per second, peak
// working memory per call, and the fast/plain ratio from this very run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "counting_alloc.h"
#include "engine/engine.h"
#include "engine/fast/block_stages.h"
#include "engine/formulas.h"
#include "interface/analyze.h"
#include "synthetic_song.h"

namespace {

struct Workload {
    std::string name;
    std::vector<uint8_t> wave;  // the caller's buffer, in the record's format
    MK_WaveParamEx param;
    bool spectrum, pitch, level, harmonic;
    double audioSeconds;        // signal analysed per call
    double probeSamples;        // spectrum probe samples per call
    bool plainToo = true;       // also timed on the plain path (too slow for the longest workloads)
    bool wholePyramidToo = false;  // also on the fast path with the whole pyramid built first (16-bit mono)
};

std::vector<uint8_t> Bytes16(const std::vector<int16_t>& s) {
    std::vector<uint8_t> out(s.size() * 2);
    for (size_t i = 0; i < s.size(); ++i) {
        const uint16_t v = static_cast<uint16_t>(s[i]);
        out[2 * i] = v & 0xff;
        out[2 * i + 1] = v >> 8;
    }
    return out;
}

// The samples every spectrum row reads for a frame whose windows all lie
// inside the signal: the window length of each measured bin.
double SpectrumSamplesPerFrame(const MK_WaveParamEx& p, double refFreq) {
    double total = 0.0;
    for (int32_t i = 0; i < p.noteCount * p.binsPerNote; ++i) {
        const double freqHz = mk::BinFrequency(p, refFreq, i);
        if (!mk::BinMeasured(p, freqHz)) continue;
        const int32_t level = mk::ChooseLevel(p.sampleRate, freqHz);
        const int64_t length = mk::ProbeWindowLength(mk::LevelRate(p.sampleRate, level), freqHz);
        if (length >= mk::kMinProbeWindow) total += static_cast<double>(length);
    }
    return total;
}

MK_WaveParamEx Grid(int32_t count, int32_t rate, int32_t bits, int32_t channels, int32_t lowest,
                    int32_t notes, int32_t bins, int32_t step, int32_t frames, int32_t mode = 0) {
    MK_WaveParamEx p{};
    p.sampleCount = count; p.sampleRate = rate; p.bitsPerSample = bits; p.channels = channels;
    p.lowestNote = lowest; p.noteCount = notes; p.binsPerNote = bins; p.levelWindow = 0;
    p.channelMode = mode; p.frameStart = step / 2; p.frameStep = step; p.frameCount = frames;
    return p;
}

std::vector<Workload> MakeWorkloads() {
    std::vector<Workload> w;
    const auto song = mkbench::SyntheticSong(44100, 180.0);
    const int32_t songCount = static_cast<int32_t>(song.size());
    const auto songBytes = Bytes16(song);
    {
        const MK_WaveParamEx p = Grid(songCount, 44100, 16, 1, 28, 72, 1, 441, songCount / 441);
        w.push_back({"song", songBytes, p, true, true, true, true, 180.0, 0.0});
    }
    {
        const MK_WaveParamEx p = Grid(songCount, 44100, 16, 1, 28, 72, 10, 441, songCount / 441);
        w.push_back({"fine grid", songBytes, p, true, true, false, false, 180.0, 0.0});
    }
    {
        // 8-bit stereo at 22050 Hz: the song and a fifth above it, averaged.
        const auto left = mkbench::SyntheticSong(22050, 60.0, 7);
        const auto right = mkbench::SyntheticSong(22050, 60.0, 99);
        std::vector<uint8_t> bytes(left.size() * 2);
        for (size_t i = 0; i < left.size(); ++i) {
            bytes[2 * i] = static_cast<uint8_t>((left[i] >> 8) + 128);
            bytes[2 * i + 1] = static_cast<uint8_t>((right[i] / 2 >> 8) + 128);
        }
        const int32_t count = static_cast<int32_t>(left.size());
        const MK_WaveParamEx p = Grid(count, 22050, 8, 2, 28, 72, 1, 220, count / 220, 0);
        w.push_back({"8-bit stereo", bytes, p, true, true, true, true, 60.0, 0.0});
    }
    {
        // One frame at the middle of 8192 samples, as MK_AnalyzeWaveData analyses it.
        std::vector<int16_t> part(song.begin() + 441000, song.begin() + 441000 + 8192);
        MK_WaveParamEx p = Grid(8192, 44100, 16, 1, 36, 60, 1, 0, 1);
        p.frameStart = 8192 / 2;
        w.push_back({"one call, 8192 samples", Bytes16(part), p, true, true, true, false, 8192.0 / 44100.0, 0.0});
    }
    {
        // The largest grid, for its working memory.
        std::vector<int16_t> part(song.begin(), song.begin() + 2 * 44100);
        const MK_WaveParamEx p = Grid(2 * 44100, 44100, 16, 1, 20, 128, 20, 4410, 20);
        w.push_back({"grid 128x20, 2 s", Bytes16(part), p, true, true, true, true, 2.0, 0.0});
    }
    {
        // Only the spectrum: no per-frame stage runs.
        const MK_WaveParamEx p = Grid(songCount, 44100, 16, 1, 28, 72, 1, 441, songCount / 441);
        w.push_back({"song, spectrum only", songBytes, p, true, false, false, false, 180.0, 0.0});
    }
    {
        // Every output null: the call returns after its checks (it used to run
        // the whole analysis: 65535 frames of the largest grid on 2000 samples).
        std::vector<int16_t> part(song.begin() + 441000, song.begin() + 441000 + 2000);
        const MK_WaveParamEx p = Grid(2000, 44100, 16, 1, 20, 128, 20, 0, 65535);
        w.push_back({"no output, 65535 frames", Bytes16(part), p, false, false, false, false, 2000.0 / 44100.0, 0.0});
    }
    {
        // The finest usual grid, 20 bins on 88 notes, every output, against
        // the song's 1 x 72.
        const MK_WaveParamEx p = Grid(songCount, 44100, 16, 1, 21, 88, 20, 441, songCount / 441);
        Workload x{"grid 20x88", songBytes, p, true, true, true, true, 180.0, 0.0};
        x.plainToo = false;
        w.push_back(x);
    }
    {
        // 60 minutes of 16-bit mono (the song twenty times), pitch, level and
        // harmonic but no spectrum: working memory with the pyramid window,
        // and with the whole pyramid built first.
        std::vector<int16_t> hour;
        hour.reserve(song.size() * 20);
        for (int i = 0; i < 20; ++i) hour.insert(hour.end(), song.begin(), song.end());
        const int32_t count = static_cast<int32_t>(hour.size());
        const MK_WaveParamEx p = Grid(count, 44100, 16, 1, 28, 72, 1, 441, count / 441);
        Workload x{"60 min, no spectrum", Bytes16(hour), p, false, true, true, true, 3600.0, 0.0};
        x.plainToo = false;
        x.wholePyramidToo = true;
        w.push_back(x);
    }
    for (auto& x : w) x.probeSamples = SpectrumSamplesPerFrame(x.param, 440.0) * x.param.frameCount;
    return w;
}

// The third way a workload runs: the fast path with the whole pyramid (a
// window span no call reaches), for the memory the window saves.
enum class Way { kFast, kPlain, kFastWholePyramid };

struct Outputs {
    std::vector<uint16_t> spectrum;
    std::vector<int32_t> pitch, level, harmonic;
};

int32_t Call(const Workload& w, Way way, Outputs& o) {
    MK_WaveParamEx p = w.param;
    uint16_t* spectrum = w.spectrum ? o.spectrum.data() : nullptr;
    int32_t* pitch = w.pitch ? o.pitch.data() : nullptr;
    int32_t* level = w.level ? o.level.data() : nullptr;
    int32_t* harmonic = w.harmonic ? o.harmonic.data() : nullptr;
    if (way == Way::kFastWholePyramid) {
        return mk::RunAnalysisFast(reinterpret_cast<const int16_t*>(w.wave.data()), w.wave.data(), spectrum, pitch,
                                   level, harmonic, p, 440.0, mk::SelectKernels(), int64_t{1} << 40);
    }
    const mk::EnginePath path = way == Way::kFast ? mk::EnginePath::kFast : mk::EnginePath::kPlain;
    return mk::AnalyzeWaveDataExOn(path, w.wave.data(), spectrum, pitch, level, harmonic, &p, 440.0);
}

void RunWorkload(benchmark::State& state, const Workload* w, Way path) {
    Outputs o;
    const size_t frames = static_cast<size_t>(w->param.frameCount);
    // Only what the call writes: untouched pages of a large unused output
    // would still count as the benchmark's, not the call's, but keep it small.
    o.spectrum.resize(w->spectrum ? frames * w->param.noteCount * w->param.binsPerNote : 0);
    o.pitch.resize(w->pitch ? frames : 0);
    o.level.resize(w->level ? frames : 0);
    o.harmonic.resize(w->harmonic ? frames : 0);
    for (auto _ : state) {
        if (Call(*w, path, o) != MK_OK) state.SkipWithError("analysis failed");
        benchmark::DoNotOptimize(o.pitch.data());
        benchmark::ClobberMemory();
    }
    mkbench::ResetPeak();
    Call(*w, path, o);
    state.counters["peak_MiB"] = static_cast<double>(mkbench::PeakBytes()) / (1024.0 * 1024.0);
    state.counters["audio_s"] = w->audioSeconds;
    state.counters["probe_samples"] = w->probeSamples;
    state.counters["rtf"] = benchmark::Counter(w->audioSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

void RunConversions(benchmark::State& state) {
    double sink = 0.0;
    int32_t isink = 0;
    for (auto _ : state) {
        for (int32_t c = 0; c < 1000; ++c) {
            sink += MK_Cent2Freq(c * 12, 440.0) + MK_Nnum2Freq(c / 8, 440.0);
            isink += MK_Freq2Cent(20.0 + c * 17.0, 440.0) + MK_Freq2Nnum(20.0 + c * 17.0, 440.0);
        }
    }
    benchmark::DoNotOptimize(sink);
    benchmark::DoNotOptimize(isink);
    state.counters["conversions"] = benchmark::Counter(4000.0, benchmark::Counter::kIsIterationInvariantRate);
}

// Keeps every run and prints the table after the console output.
struct Row {
    double secondsPerCall = 0.0;  // the median repetition's (of an even count, the lower middle one)
    double bestSecondsPerCall = 0.0;
    std::vector<double> perCall;  // every repetition's
    // The same of the CPU time: on a pinned core, the call's own running
    // time, whatever else takes turns on that core.
    double cpuPerCall = 0.0, bestCpuPerCall = 0.0;
    std::vector<double> cpuTimes;
    double peakMiB = 0.0, audioSeconds = 0.0, probeSamples = 0.0, conversionsPerSecond = 0.0;
};

class TableReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, Row> rows;
    std::vector<std::string> order;  // as registered: the table keeps it whatever order the runs took

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred || r.iterations == 0) continue;
            const std::string name = r.run_name.function_name;
            Row& row = rows[name];

            const double perCall = r.real_accumulated_time / static_cast<double>(r.iterations);
            row.perCall.push_back(perCall);
            std::vector<double> sorted = row.perCall;
            std::sort(sorted.begin(), sorted.end());
            row.secondsPerCall = sorted[(sorted.size() - 1) / 2];
            row.bestSecondsPerCall = sorted.front();
            row.cpuTimes.push_back(r.cpu_accumulated_time / static_cast<double>(r.iterations));
            sorted = row.cpuTimes;
            std::sort(sorted.begin(), sorted.end());
            row.cpuPerCall = sorted[(sorted.size() - 1) / 2];
            row.bestCpuPerCall = sorted.front();
            auto get = [&](const char* key) {
                auto it = r.counters.find(key);
                return it == r.counters.end() ? 0.0 : it->second.value;
            };
            row.peakMiB = get("peak_MiB");
            row.audioSeconds = get("audio_s");
            row.probeSamples = get("probe_samples");
            if (r.counters.count("conversions")) row.conversionsPerSecond = 4000.0 / row.secondsPerCall;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintTable() const {
        std::printf("\n%-24s %-18s %12s %16s %10s %11s %6s\n", "workload", "path", "x real time",
                    "probe Msample/s", "peak MiB", "fast/plain", "best");
        for (const std::string& name : order) {
            if (!rows.count(name)) continue;  // filtered out
            const Row& row = rows.at(name);
            if (row.conversionsPerSecond > 0.0) {
                std::printf("%-24s %-18s %12s %16s %10s %11s   (%.1f M conversions/s)\n", name.c_str(), "-", "-",
                            "-", "-", "-", row.conversionsPerSecond / 1e6);
                continue;
            }
            const size_t slash = name.rfind('/');
            const std::string workload = name.substr(0, slash), path = name.substr(slash + 1);
            std::string ratio = "", best = "";
            if (path == "fast" && rows.count(workload + "/plain")) {
                const Row& plain = rows.at(workload + "/plain");
                char buf[32];
                std::snprintf(buf, sizeof buf, "%.2f", plain.cpuPerCall / row.cpuPerCall);
                ratio = buf;
                std::snprintf(buf, sizeof buf, "%.2f", plain.bestCpuPerCall / row.bestCpuPerCall);
                best = buf;
            }
            std::printf("%-24s %-18s %12.1f %16.1f %10.2f %11s %6s\n", workload.c_str(), path.c_str(),
                        row.audioSeconds / row.secondsPerCall, row.probeSamples / row.secondsPerCall / 1e6,
                        row.peakMiB, ratio.c_str(), best.c_str());
        }
        // Grids against the song's 1 x 72, time per call on the fast path.
        for (const char* grid : {"fine grid", "grid 20x88"}) {
            const std::string name = std::string(grid) + "/fast";
            if (rows.count(name) && rows.count("song/fast")) {
                std::printf("\n%s against the song's 1 x 72 grid (fast, CPU time per call): %.2fx", grid,
                            rows.at(name).cpuPerCall / rows.at("song/fast").cpuPerCall);
            }
        }
        std::printf("\n");
        std::printf("\nx real time: seconds of audio analysed per second; probe Msample/s: samples read by\n"
                    "the spectrum's probes per second; peak MiB: most working memory live at once in a\n"
                    "call, counted at the allocation seam; fast/plain: CPU time per call of the plain\n"
                    "path over the fast one, measured side by side in this run (on the pinned core, the\n"
                    "call's own time, also while other work takes turns there); best: the same of the\n"
                    "best repetitions. One thread. Each figure is the median repetition's (of an even\n"
                    "count, the lower middle one).\n");
    }
};

}  // namespace

int main(int argc, char** argv) {
    static const std::vector<Workload> workloads = MakeWorkloads();
    TableReporter reporter;
    for (const Workload& w : workloads) {
        for (Way path : {Way::kFast, Way::kPlain, Way::kFastWholePyramid}) {
            if (path == Way::kPlain && !w.plainToo) continue;
            if (path == Way::kFastWholePyramid && !w.wholePyramidToo) continue;
            const std::string name =
                w.name + (path == Way::kFast ? "/fast" : path == Way::kPlain ? "/plain" : "/fast-whole-pyramid");
            reporter.order.push_back(name);
            benchmark::RegisterBenchmark(name.c_str(), RunWorkload, &w, path)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MinTime(w.audioSeconds > 10.0 ? 0.1 : 0.5);
        }
    }
    reporter.order.push_back("conversions");
    benchmark::RegisterBenchmark("conversions", RunConversions)->Unit(benchmark::kMicrosecond);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintTable();
    benchmark::Shutdown();
    return 0;
}
