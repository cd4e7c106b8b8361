/* One whole-file call, as a program: reads a 16-bit PCM WAV file (mono or
 * stereo), analyses every frame with one MK_AnalyzeWaveDataEx call at the
 * given hop, and writes "seconds frequency" per frame to stdout, as
 * aubiopitch does, so that bench/aubio_compare times both whole processes.
 * Usage: morvik_one_call FILE.wav [HOP] [all]   ("all": every output, not
 * just the pitch). Only the public header is used. The file is mapped into
 * memory (POSIX), so the process measures the analysis rather than a copy
 * of the file; elsewhere it is read into a buffer. The lines are the bytes
 * printf("%f %f\n") gives, formatted here (exact decimal rounding, ties to
 * even, as glibc's printf in the default rounding mode) into one buffer, and
 * each cent value's frequency is asked of the library once, so that the
 * process spends its time on the analysis rather than on printing. */
#define _DEFAULT_SOURCE 1 /* MAP_POPULATE on Linux */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#define ONE_CALL_MMAP 1
#ifndef MAP_POPULATE
#define MAP_POPULATE 0
#endif
#endif

#include "morvik.h"

static uint32_t Le32(const unsigned char* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
static uint16_t Le16(const unsigned char* p) { return (uint16_t)(p[0] | (p[1] << 8)); }

/* v as printf's "%f" writes it, at out; returns the characters written. */
static int FormatFixed6(double v, char* out, size_t room) {
#if defined(__SIZEOF_INT128__)
    uint64_t bits;
    memcpy(&bits, &v, sizeof bits);
    const int biased = (int)((bits >> 52) & 0x7ff);
    /* Non-negative finite values below 2^53 (the sign bit clear); the rest by printf. */
    if ((bits >> 63) == 0 && biased < 1023 + 53) {
        const uint64_t mantissa = biased == 0 ? (bits & 0xfffffffffffffull) : ((bits & 0xfffffffffffffull) | (1ull << 52));
        const int shift = (biased == 0 ? 1 : biased) - 1075; /* v = mantissa x 2^shift, shift < 1 */
        unsigned __int128 q; /* v x 10^6, rounded to the nearest integer, ties to even */
        if (shift >= 0) {
            q = (unsigned __int128)(mantissa << shift) * 1000000u;
        } else if (-shift > 100) {
            q = 0; /* below 2^-47: rounds to 0 */
        } else {
            const unsigned __int128 scaled = (unsigned __int128)mantissa * 1000000u;
            const int s = -shift;
            q = scaled >> s;
            const unsigned __int128 rest = scaled - (q << s), half = (unsigned __int128)1 << (s - 1);
            if (rest > half || (rest == half && (q & 1) != 0)) ++q;
        }
        const uint64_t whole = (uint64_t)(q / 1000000u);
        uint32_t fraction = (uint32_t)(q % 1000000u);
        char digits[24];
        int n = 0;
        uint64_t w = whole;
        do {
            digits[n++] = (char)('0' + (int)(w % 10u));
            w /= 10u;
        } while (w != 0);
        if ((size_t)n + 8 > room) return snprintf(out, room, "%f", v);
        int at = 0;
        while (n > 0) out[at++] = digits[--n];
        out[at++] = '.';
        for (int k = 5; k >= 0; --k) {
            out[at + k] = (char)('0' + (int)(fraction % 10u));
            fraction /= 10u;
        }
        return at + 6;
    }
#endif
    return snprintf(out, room, "%f", v);
}

/* MK_Cent2Freq(cent, 440.0), remembered per cent value (the pitch repeats). */
struct FreqMemo {
    int32_t cent[4096];
    double freq[4096];
    unsigned char known[4096];
};
static double CentFrequency(struct FreqMemo* memo, int32_t cent) {
    const uint32_t slot = ((uint32_t)cent * 2654435761u) >> 20;
    if (!memo->known[slot] || memo->cent[slot] != cent) {
        memo->cent[slot] = cent;
        memo->freq[slot] = MK_Cent2Freq(cent, 440.0);
        memo->known[slot] = 1;
    }
    return memo->freq[slot];
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s FILE.wav [HOP] [all]\n", argv[0]);
        return 2;
    }
    const int32_t hop = argc > 2 ? atoi(argv[2]) : 441;
    const int all = argc > 3 && strcmp(argv[3], "all") == 0;
#ifdef ONE_CALL_MMAP
    const int fd = open(argv[1], O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        perror(argv[1]);
        return 1;
    }
    const long size = (long)st.st_size;
    const unsigned char* file =
        size > 0 ? (const unsigned char*)mmap(NULL, (size_t)size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0) : NULL;
    if (file == (const unsigned char*)MAP_FAILED) file = NULL;
    close(fd);
#else
    FILE* f = fopen(argv[1], "rb");
    if (!f) {
        perror(argv[1]);
        return 1;
    }
    fseek(f, 0, SEEK_END);
    const long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    unsigned char* file = malloc((size_t)size);
    if (file && fread(file, 1, (size_t)size, f) != (size_t)size) file = NULL;
    fclose(f);
#endif
    if (!file || size < 12 || memcmp(file, "RIFF", 4) != 0 || memcmp(file + 8, "WAVE", 4) != 0) {
        fprintf(stderr, "%s: not a WAV file\n", argv[1]);
        return 1;
    }
    int32_t channels = 0, rate = 0, bits = 0;
    const unsigned char* data = NULL;
    uint32_t dataBytes = 0;
    for (long at = 12; at + 8 <= size;) {
        const uint32_t length = Le32(file + at + 4);
        if (memcmp(file + at, "fmt ", 4) == 0 && length >= 16) {
            channels = Le16(file + at + 10);
            rate = (int32_t)Le32(file + at + 12);
            bits = Le16(file + at + 22);
        } else if (memcmp(file + at, "data", 4) == 0) {
            data = file + at + 8;
            dataBytes = length <= (uint32_t)(size - at - 8) ? length : (uint32_t)(size - at - 8);
        }
        at += 8 + (long)length + (length & 1);
    }
    if (!data || bits != 16 || (channels != 1 && channels != 2)) {
        fprintf(stderr, "%s: 16-bit PCM mono or stereo only\n", argv[1]);
        return 1;
    }
    MK_WaveParamEx p;
    p.sampleCount = (int32_t)(dataBytes / (2u * (uint32_t)channels));
    p.sampleRate = rate;
    p.bitsPerSample = 16;
    p.channels = channels;
    p.lowestNote = 28;
    p.noteCount = 72;
    p.binsPerNote = 1;
    p.levelWindow = 0;
    p.channelMode = 0;
    p.frameStart = 0;
    p.frameStep = hop;
    p.frameCount = p.sampleCount / hop + 1;
    int32_t* pitch = malloc(sizeof(int32_t) * (size_t)p.frameCount);
    int32_t* level = all ? malloc(sizeof(int32_t) * (size_t)p.frameCount) : NULL;
    int32_t* harmonic = all ? malloc(sizeof(int32_t) * (size_t)p.frameCount) : NULL;
    uint16_t* spectrum = all ? malloc(sizeof(uint16_t) * (size_t)p.frameCount * 72u) : NULL;
    const int32_t result = MK_AnalyzeWaveDataEx(data, spectrum, pitch, level, harmonic, &p, 440.0);
    if (result != MK_OK) {
        fprintf(stderr, "analysis failed: %d\n", (int)result);
        return 1;
    }
    if (getenv("ONE_CALL_PRINTF")) {
        for (int32_t i = 0; i < p.frameCount; ++i) printf("%f %f\n", (double)i * hop / rate, MK_Cent2Freq(pitch[i], 440.0));
        return 0;
    }
    struct FreqMemo* memo = calloc(1, sizeof *memo);
    const size_t room = 1u << 16;
    char* text = malloc(room);
    if (!memo || !text) {
        fprintf(stderr, "out of memory\n");
        return 1;
    }
    size_t used = 0;
    for (int32_t i = 0; i < p.frameCount; ++i) {
        if (room - used < 1024) {
            fwrite(text, 1, used, stdout);
            used = 0;
        }
        used += (size_t)FormatFixed6((double)i * hop / rate, text + used, room - used);
        text[used++] = ' ';
        used += (size_t)FormatFixed6(CentFrequency(memo, pitch[i]), text + used, room - used);
        text[used++] = '\n';
    }
    fwrite(text, 1, used, stdout);
    return 0;
}
