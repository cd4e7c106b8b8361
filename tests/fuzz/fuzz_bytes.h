// Reading fuzz input as a stream of choices: bytes, 32-bit integers and
// doubles, each often drawn from a table of edge values so that extremes
// (INT32_MIN, NaN, subnormals, ...) come up far more often than by chance.
// Reading past the end yields zeros, so every input decodes to something.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace mkfuzz {

// A broken invariant ends the run, so the fuzzer reports the input.
inline void Require(bool ok) {
    if (!ok) std::abort();
}

class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }

    uint32_t Bits32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(Byte()) << (8 * i);
        return v;
    }

    uint64_t Bits64() {
        const uint64_t lo = Bits32();
        return lo | (static_cast<uint64_t>(Bits32()) << 32);
    }

    // An int32 from one selector byte: a typical value of the field
    // (lo..hi), an edge value, or 32 raw bits.
    int32_t Int(int32_t lo, int32_t hi) {
        static const int32_t kEdges[] = {0, 1, -1, 2, -2, INT32_MAX, INT32_MIN, INT32_MAX - 1, INT32_MIN + 1,
                                         1 << 30, -(1 << 30), 1 << 16, -(1 << 16), 65535, 32768, 1 << 24};
        const uint8_t selector = Byte();
        if (selector < 160) {
            const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(hi) - lo) + 1;
            return static_cast<int32_t>(lo + static_cast<int64_t>(Bits32() % span));
        }
        if (selector < 224) return kEdges[selector % (sizeof kEdges / sizeof kEdges[0])];
        return static_cast<int32_t>(Bits32());
    }

    // A double from one selector byte: a typical value (lo..hi), an edge
    // value, or 64 raw bits.
    double Real(double lo, double hi) {
        const double inf = std::numeric_limits<double>::infinity();
        const double kEdges[] = {0.0, -0.0, 1.0, -1.0, 440.0, -440.0,
                                 std::numeric_limits<double>::quiet_NaN(), inf, -inf,
                                 std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::min(),
                                 std::numeric_limits<double>::max(), 1e-300, 1e300, 1e-30, 1e30,
                                 -std::numeric_limits<double>::denorm_min(), 0.5, 2147483648.0, -2147483649.0};
        const uint8_t selector = Byte();
        if (selector < 160) return lo + (hi - lo) * (Bits32() / 4294967295.0);
        if (selector < 224) return kEdges[selector % (sizeof kEdges / sizeof kEdges[0])];
        const uint64_t bits = Bits64();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }

    size_t Remaining() const { return size_ - pos_; }
    const uint8_t* Rest() const { return data_ + pos_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

}  // namespace mkfuzz
