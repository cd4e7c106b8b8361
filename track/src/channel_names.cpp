// The words of the core record's channelMode, both ways.
#include <cstring>

#include "morvik_track.h"

namespace {

constexpr int32_t kCount = 4;

// By channelMode; a switch, so the library holds no table of pointers.
const char* NameOf(int32_t mode) {
    switch (mode) {
        case 0: return "mix";
        case 1: return "side";
        case 2: return "left";
        case 3: return "right";
        default: return "";
    }
}

}  // namespace

extern "C" {

MKT_API int32_t MKT_CALL MKT_ParseChannelName(const char* text, int32_t length, int32_t* mode) {
    if (mode == nullptr || length < 0 || (text == nullptr && length > 0)) return MKT_ERR_ARGUMENT;
    for (int32_t m = 0; m < kCount; ++m) {
        const char* name = NameOf(m);
        if (static_cast<size_t>(length) == std::strlen(name) && std::memcmp(text, name, length) == 0) {
            *mode = m;
            return MKT_OK;
        }
    }
    return MKT_ERR_ARGUMENT;
}

MKT_API const char* MKT_CALL MKT_ChannelName(int32_t mode) {
    return NameOf(mode);
}

}  // extern "C"
