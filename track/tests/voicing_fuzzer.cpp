// Fuzz target for the voicing section: any per-frame values (out-of-range
// levels, extreme pitches), sample rates, hops and thresholds (NaN,
// infinities), a range anywhere in the frames and an allocation that may
// fail. Checks what the header promises: the result code of the checks,
// nothing written on failure, confidences in 0..1 and decisions 0 or 1,
// and a range handed with its context equal to one pass over all frames;
// for the file rule and the live rule.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "alloc_fault.h"
#include "fuzz_bytes.h"
#include "morvik_track.h"

using mkfuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    mkfuzz::ByteReader in(data, size);
    MKT_VoicingParam param;
    param.sampleRate = in.Int(1, 192000);
    param.frameStep = in.Int(1, 4800);
    param.threshold = in.Real(0.0, 1.0);
    const int32_t frameCount = static_cast<int32_t>(in.Byte()) * 8 + in.Byte() % 8;  // 0..2047
    int32_t firstFrame = in.Int(0, frameCount);
    int32_t outCount = in.Int(0, frameCount);
    const int64_t failAt = in.Byte() % 8;  // 0: no allocation fails
    std::vector<int32_t> level(frameCount), harmonic(frameCount), pitch(frameCount);
    for (int32_t k = 0; k < frameCount; ++k) {
        level[k] = in.Int(0, 65535);
        harmonic[k] = in.Int(0, 65535);
        pitch[k] = in.Int(2800, 9900);
    }

    // The file rule and the live rule alike.
    using Compute = int32_t (*)(const int32_t*, const int32_t*, const int32_t*, int32_t, int32_t, int32_t,
                                const MKT_VoicingParam*, double*, uint8_t*);
    using Context = int32_t (*)(const MKT_VoicingParam*, int32_t*, int32_t*);
    const struct {
        Compute compute;
        Context context;
    } kRules[] = {{MKT_ComputeVoicing, MKT_GetVoicingContext}, {MKT_ComputeLiveVoicing, MKT_GetLiveVoicingContext}};
    for (const auto& rule : kRules) {
        int32_t before = -1, after = -1;
        const int32_t contextResult = rule.context(&param, &before, &after);
        const bool paramOk = param.sampleRate > 0 && param.frameStep > 0;
        Require(contextResult == (paramOk ? MKT_OK : MKT_ERR_ARGUMENT));
        Require(!paramOk || (before >= 0 && after >= 0));

        // Room for the range when it is valid (outCount <= frameCount), plus a guard entry.
        const int32_t room = outCount < 0 ? 0 : (outCount < frameCount ? outCount : frameCount);
        std::vector<double> conf(static_cast<size_t>(room) + 1, -1.0);
        std::vector<uint8_t> voiced(conf.size(), 7);
        const bool rangeOk =
            firstFrame >= 0 && outCount >= 0 && static_cast<int64_t>(firstFrame) + outCount <= frameCount;
        const bool argsOk = paramOk && param.threshold >= 0.0 && param.threshold <= 1.0 && rangeOk;
        mktest::ResetAllocations(failAt);
        const int32_t result = rule.compute(level.data(), harmonic.data(), pitch.data(), frameCount, firstFrame,
                                                  outCount, &param, conf.data(), voiced.data());
        mktest::ResetAllocations();
        Require(mktest::LiveBlocks() == 0);
        if (!argsOk) {
            Require(result == MKT_ERR_ARGUMENT);
        } else {
            Require(result == MKT_OK || (result == MKT_ERR_MEMORY && failAt > 0));
        }
        if (result != MKT_OK) {
            for (size_t i = 0; i < conf.size(); ++i) Require(conf[i] == -1.0 && voiced[i] == 7);
            continue;
        }
        for (int32_t k = 0; k < outCount; ++k) {
            Require(conf[k] >= 0.0 && conf[k] <= 1.0);
            Require(voiced[k] <= 1);
            if (param.threshold > 1.0) Require(voiced[k] == 0);
        }
        Require(conf[room] == -1.0 && voiced[room] == 7);  // nothing beyond the range

        // The same range from a slice holding just its context: the same values.
        if (outCount > 0) {
            const int32_t from = firstFrame - before > 0 ? firstFrame - before : 0;
            const int64_t end = static_cast<int64_t>(firstFrame) + outCount + after;
            const int32_t to = end < frameCount ? static_cast<int32_t>(end) : frameCount;
            std::vector<double> sliceConf(outCount);
            std::vector<uint8_t> sliceVoiced(outCount);
            Require(rule.compute(level.data() + from, harmonic.data() + from, pitch.data() + from, to - from,
                                       firstFrame - from, outCount, &param, sliceConf.data(),
                                       sliceVoiced.data()) == MKT_OK);
            for (int32_t k = 0; k < outCount; ++k) Require(sliceConf[k] == conf[k] && sliceVoiced[k] == voiced[k]);
        }
    }
    return 0;
}
