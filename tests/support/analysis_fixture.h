// An engine Analysis prepared for a 16-bit mono signal, for tests that call
// the per-frame stages directly.
#pragma once

#include <vector>

#include "engine/engine.h"
#include "signals.h"

namespace mktest {

struct PreparedAnalysis {
    std::vector<int16_t> signal;
    std::vector<uint8_t> raw;  // what the level measure reads; the signal itself by default
    MK_WaveParamEx param;
    mk::Analysis a{};

    PreparedAnalysis(std::vector<int16_t> mono, MK_WaveParamEx p, double refFreq = 440.0,
                     std::vector<uint8_t> rawBytes = {})
        : signal(std::move(mono)), raw(std::move(rawBytes)), param(p) {
        if (raw.empty()) {
            raw.resize(signal.size() * 2);
            std::memcpy(raw.data(), signal.data(), raw.size());
        }
        prepared = mk::PrepareAnalysis(a, signal.data(), raw.data(), param, refFreq);
    }
    bool prepared = false;
};

}  // namespace mktest
