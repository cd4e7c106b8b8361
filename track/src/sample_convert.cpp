// Float samples (full scale +-1.0) as the core's 16-bit samples, one
// definition for the tool's float files and the Python module's arrays.
#include "morvik_track.h"
#include "track_numeric.h"

namespace {

template <typename Real>
int32_t Convert(const Real* in, int64_t count, int16_t* out) {
    if (count < 0 || (count > 0 && (in == nullptr || out == nullptr))) return MKT_ERR_ARGUMENT;
    for (int64_t i = 0; i < count; ++i) out[i] = mkt::Pcm16FromFullScale(static_cast<double>(in[i]));
    return MKT_OK;
}

}  // namespace

extern "C" {

MKT_API int32_t MKT_CALL MKT_ConvertFloatSamples(const float* in, int64_t count, int16_t* out) {
    return Convert(in, count, out);
}

MKT_API int32_t MKT_CALL MKT_ConvertDoubleSamples(const double* in, int64_t count, int16_t* out) {
    return Convert(in, count, out);
}

}  // extern "C"
