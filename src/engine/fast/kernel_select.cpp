// The kernel set for the running CPU, asked anew on every call (the answer
// is the compiler runtime's, read from CPUID once at load; the library keeps
// no state of its own): AVX2 when present, else SSE2 on x86-64; NEON on
// aarch64, where Advanced SIMD is part of every CPU (the ABI passes doubles
// in its registers), so there is nothing to ask; elsewhere the portable
// kernels.
#include "engine/fast/kernels.h"

namespace mk {

KernelSet SelectKernels() {
#if (defined(__x86_64__) || defined(_M_X64)) && (defined(__GNUC__) || defined(__clang__))
    if (__builtin_cpu_supports("avx2")) return Avx2Kernels();
    return Sse2Kernels();
#elif defined(__x86_64__) || defined(_M_X64)
    return Sse2Kernels();
#elif defined(__aarch64__)
    return NeonKernels();
#else
    return PortableKernels();
#endif
}

}  // namespace mk
