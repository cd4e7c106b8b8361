// A small Vamp host for the plugin's tests, with the choices
// vamp-simple-host leaves to the plugin: the step and block sizes and the
// parameters. Blocks go to the plugin while their start lies inside the
// sound, the last one padded with zeros (as Sonic Visualiser does).
//
//   vamp_test_host describe
//   vamp_test_host run FILE.wav STEP BLOCK [ID=VALUE ...] [reset]
//
// With reset, the host first hands over half the blocks, drops their
// features and calls reset(), then runs the whole file.
// run prints every feature of every output, one line each:
//   output <TAB> sample <TAB> duration in samples (- without) <TAB> values (%.9g, space separated) <TAB> label
// describe prints the identifier, then a line per parameter and output.
#include <sndfile.h>
#include <vamp-hostsdk/PluginLoader.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using Vamp::Plugin;
using Vamp::RealTime;
using Vamp::HostExt::PluginLoader;

namespace {

const char* const kKey = "morvik-vamp:morvik";

std::unique_ptr<Plugin> Load(float rate) {
    PluginLoader* loader = PluginLoader::getInstance();
    std::unique_ptr<Plugin> plugin(loader->loadPlugin(kKey, rate, 0));
    if (!plugin) std::fprintf(stderr, "vamp_test_host: cannot load %s (VAMP_PATH?)\n", kKey);
    return plugin;
}

int Describe() {
    std::unique_ptr<Plugin> plugin = Load(44100.0f);
    if (!plugin) return 1;
    std::printf("identifier\t%s\n", plugin->getIdentifier().c_str());
    std::printf("step\t%zu\n", plugin->getPreferredStepSize());
    std::printf("version\t%d\n", plugin->getPluginVersion());
    for (const Plugin::ParameterDescriptor& p : plugin->getParameterDescriptors()) {
        std::printf("parameter\t%s\t%s\t%g\t%g\t%g\t%s\t%zu\n", p.identifier.c_str(), p.unit.c_str(), p.minValue,
                    p.maxValue, p.defaultValue, p.isQuantized ? "whole" : "real", p.valueNames.size());
    }
    for (const Plugin::OutputDescriptor& o : plugin->getOutputDescriptors()) {
        const char* type = o.sampleType == Plugin::OutputDescriptor::OneSamplePerStep  ? "one-per-step"
                           : o.sampleType == Plugin::OutputDescriptor::FixedSampleRate ? "fixed"
                                                                                        : "variable";
        std::printf("output\t%s\t%s\t%zu\t%s\t%s\t%s\n", o.identifier.c_str(), o.unit.c_str(), o.binCount, type,
                    o.hasDuration ? "duration" : "-", o.binNames.empty() ? "" : o.binNames.front().c_str());
    }
    return 0;
}

void Print(const std::vector<std::string>& names, const Plugin::FeatureSet& features, float rate) {
    for (const auto& [index, list] : features) {
        for (const Plugin::Feature& f : list) {
            std::printf("%s\t%ld\t", names[static_cast<size_t>(index)].c_str(),
                        RealTime::realTime2Frame(f.timestamp, static_cast<unsigned int>(rate)));
            if (f.hasDuration) {
                std::printf("%ld\t", RealTime::realTime2Frame(f.duration, static_cast<unsigned int>(rate)));
            } else {
                std::printf("-\t");
            }
            for (size_t i = 0; i < f.values.size(); ++i) std::printf(i ? " %.9g" : "%.9g", f.values[i]);
            std::printf("\t%s\n", f.label.c_str());
        }
    }
}

int Run(const char* path, size_t step, size_t block, int argc, char** argv) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    if (!file) {
        std::fprintf(stderr, "vamp_test_host: cannot open %s\n", path);
        return 1;
    }
    std::vector<float> all(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
    sf_readf_float(file, all.data(), info.frames);
    sf_close(file);
    const float rate = static_cast<float>(info.samplerate);
    std::unique_ptr<Plugin> plugin = Load(rate);
    if (!plugin) return 1;
    bool resetHalfway = false;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "reset") == 0) {
            resetHalfway = true;
            continue;
        }
        const char* eq = std::strchr(argv[i], '=');
        if (!eq) return 2;
        plugin->setParameter(std::string(argv[i], static_cast<size_t>(eq - argv[i])), std::strtof(eq + 1, nullptr));
    }
    const size_t channels = static_cast<size_t>(info.channels);
    if (!plugin->initialise(channels, step, block)) {
        std::printf("refused\n");
        return 3;
    }
    std::vector<std::string> names;
    for (const Plugin::OutputDescriptor& o : plugin->getOutputDescriptors()) names.push_back(o.identifier);
    std::vector<std::vector<float>> buffers(channels, std::vector<float>(block));
    std::vector<const float*> pointers(channels);
    const int64_t frames = info.frames;
    auto blocks = [&](int64_t end, bool print) {
        for (int64_t start = 0; start < end; start += static_cast<int64_t>(step)) {
            for (size_t c = 0; c < channels; ++c) {
                for (size_t i = 0; i < block; ++i) {
                    const int64_t at = start + static_cast<int64_t>(i);
                    buffers[c][i] = at < frames ? all[static_cast<size_t>(at) * channels + c] : 0.0f;
                }
                pointers[c] = buffers[c].data();
            }
            const Plugin::FeatureSet features =
                plugin->process(pointers.data(), RealTime::frame2RealTime(start, static_cast<unsigned>(rate)));
            if (print) Print(names, features, rate);
        }
    };
    if (resetHalfway) {
        blocks(frames / 2, false);
        plugin->reset();
    }
    blocks(frames, true);
    Print(names, plugin->getRemainingFeatures(), rate);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "describe") == 0) return Describe();
    if (argc >= 5 && std::strcmp(argv[1], "run") == 0) {
        return Run(argv[2], std::strtoul(argv[3], nullptr, 10), std::strtoul(argv[4], nullptr, 10), argc - 5, argv + 5);
    }
    std::fprintf(stderr, "usage: vamp_test_host describe | run FILE STEP BLOCK [ID=VALUE ...]\n");
    return 2;
}
