// Fuzz target for the melody's pitch: any pitches (drops of an octave, a
// twelfth and two octaves below a held pitch come up often, as do extreme
// values), spectrum rows, grids, rates and hops, a range anywhere in the
// frames and an allocation that may fail. Checks what the header promises:
// the result code of the checks, nothing written on failure, every pitch
// the core's own or moved up by 1200, 1902 or 2400 cents, nothing written
// beyond the range, and a range handed with its context (MKT_GetMelodyContext)
// equal to one pass over all frames.
#include <cstdlib>
#include <vector>

#include "alloc_fault.h"
#include "fuzz_bytes.h"
#include "morvik_track.h"

using mkfuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    mkfuzz::ByteReader in(data, size);
    MKT_NoteParam param{};
    param.sampleRate = in.Int(1, 192000);
    param.frameStep = in.Int(1, 4800);
    param.lowestNote = in.Int(-260, 260);
    param.noteCount = in.Int(0, 40);
    param.binsPerNote = in.Int(0, 21);
    const int32_t frameCount = static_cast<int32_t>(in.Byte()) * 2 + in.Byte() % 2;  // 0..511
    const int32_t firstFrame = in.Int(0, frameCount);
    const int32_t outCount = in.Int(0, frameCount);
    const int64_t failAt = in.Byte() % 4;  // 0: no allocation fails
    const bool gridOk = param.sampleRate > 0 && param.frameStep > 0 && param.lowestNote >= -256 &&
                        param.lowestNote <= 256 && param.noteCount >= 1 && param.noteCount <= 1024 &&
                        param.binsPerNote >= 1 && param.binsPerNote <= 20;
    const size_t row = gridOk ? static_cast<size_t>(param.noteCount) * static_cast<size_t>(param.binsPerNote) : 1;
    std::vector<int32_t> pitch(frameCount);
    std::vector<uint16_t> rows(static_cast<size_t>(frameCount) * row);
    const int32_t held = 100 * (gridOk ? param.lowestNote : 60) + 100 * (in.Byte() % 48);
    static const int32_t kDrops[] = {0, 0, 0, 1200, 1902, 2400};
    for (int32_t k = 0; k < frameCount; ++k) {
        const uint8_t choice = in.Byte();
        pitch[k] = choice < 200 ? held - kDrops[choice % 6] + static_cast<int32_t>(choice % 101) - 50 : in.Int(-9000, 20000);
    }
    for (uint16_t& v : rows) v = static_cast<uint16_t>(in.Byte() < 128 ? in.Byte() : in.Bits32());

    int32_t before = -1, after = -1;
    Require(MKT_GetMelodyContext(&param, &before, &after) == (gridOk ? MKT_OK : MKT_ERR_ARGUMENT));
    Require(!gridOk || (before >= 0 && after == 0));
    const int32_t room = outCount < 0 ? 0 : (outCount < frameCount ? outCount : frameCount);
    std::vector<int32_t> out(static_cast<size_t>(room) + 1, 7);
    const bool rangeOk = firstFrame >= 0 && outCount >= 0 && static_cast<int64_t>(firstFrame) + outCount <= frameCount;
    mktest::ResetAllocations(failAt);
    const int32_t result = MKT_ComputeMelodyPitch(pitch.data(), rows.data(), frameCount, firstFrame, outCount, &param,
                                                  out.data());
    mktest::ResetAllocations();
    Require(mktest::LiveBlocks() == 0);
    if (!gridOk || !rangeOk) {
        Require(result == MKT_ERR_ARGUMENT);
    } else {
        Require(result == MKT_OK || (result == MKT_ERR_MEMORY && failAt > 0));
    }
    if (result != MKT_OK) {
        for (const int32_t v : out) Require(v == 7);
        return 0;
    }
    for (int32_t k = 0; k < outCount; ++k) {
        const int64_t moved = static_cast<int64_t>(out[k]) - pitch[firstFrame + k];
        Require(moved == 0 || moved == 1200 || moved == 1902 || moved == 2400);
    }
    Require(out[room] == 7);  // nothing beyond the range

    // The same range from a slice holding just its context: the same values.
    if (outCount > 0) {
        const int32_t from = firstFrame - before > 0 ? firstFrame - before : 0;
        std::vector<int32_t> slice(outCount);
        Require(MKT_ComputeMelodyPitch(pitch.data() + from, rows.data() + static_cast<size_t>(from) * row,
                                       firstFrame + outCount - from, firstFrame - from, outCount, &param,
                                       slice.data()) == MKT_OK);
        for (int32_t k = 0; k < outCount; ++k) Require(slice[k] == out[k]);
    }
    return 0;
}
