/*
 * Golden vectors: cases of the seven functions with their exact outputs, in
 * a text file (golden_vectors.txt), and the code that replays them against a
 * library given as seven function pointers. Plain C with no dependency
 * beyond the C library, so the Linux suite and the Windows test host share
 * it. The records are int32 arrays laid out by hand, as a foreign host does.
 *
 * Test signals are synthesised from integers only (phase accumulators,
 * parabolic sine, triangle, saw, square, xorshift noise), so every platform
 * builds the same samples without any floating-point function.
 *
 * File lines (fields separated by single spaces; doubles as 16 hex digits of
 * their bits; '#' starts a comment line):
 *   V <version>
 *   C c2f|n2f <int32 input> <refFreq bits> <result bits>
 *   C f2c|f2n <freq bits> <refFreq bits> <int32 result>
 *   A ex|plain <mask> <signal: 14 ints> <record: 12 ints> <refFreq bits>
 *     = <rc> <record after: frameStart frameStep frameCount> <spectrum count>
 *       <spectrum FNV-1a 64 hash> <frames> <pitch...> <level...> <harmonic...>
 * mask: 1 spectrum, 2 pitch, 4 level, 8 harmonic wanted (others null). Every
 * output buffer is filled with 0xA5 bytes before the call, so untouched
 * outputs (error results) are part of what is compared.
 */
#ifndef MORVIK_GOLDEN_VECTORS_H
#define MORVIK_GOLDEN_VECTORS_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#  define GV_CDECL __cdecl
#else
#  define GV_CDECL
#endif

typedef int32_t(GV_CDECL *GvAnalyzeEx)(const void *wave, uint16_t *spectrum, int32_t *pitch,
                                        int32_t *level, int32_t *harmonic, int32_t *record12,
                                        double refFreq);
typedef int32_t(GV_CDECL *GvAnalyze)(const void *wave, uint16_t *spectrum, int32_t *pitch,
                                      int32_t *level, const int32_t *record9, double refFreq);
typedef int32_t(GV_CDECL *GvVersion)(void);
typedef double(GV_CDECL *GvUnitToFreq)(int32_t unit, double refFreq);
typedef int32_t(GV_CDECL *GvFreqToUnit)(double freq, double refFreq);

typedef struct GvLibrary {
    GvAnalyzeEx analyzeEx;
    GvAnalyze analyze;
    GvVersion version;
    GvUnitToFreq cent2Freq;
    GvUnitToFreq nnum2Freq;
    GvFreqToUnit freq2Cent;
    GvFreqToUnit freq2Nnum;
} GvLibrary;

/* Record field indices (int32 offsets of MK_WaveParamEx). */
enum {
    GV_SAMPLE_COUNT, GV_SAMPLE_RATE, GV_BITS, GV_CHANNELS, GV_LOWEST_NOTE, GV_NOTE_COUNT,
    GV_BINS_PER_NOTE, GV_LEVEL_WINDOW, GV_CHANNEL_MODE, GV_FRAME_START, GV_FRAME_STEP, GV_FRAME_COUNT,
    GV_RECORD_FIELDS
};

/* A test signal: frames sample frames of channels x bits. Three partials
 * (phase steps per sample in 2^-32 periods, amplitudes 0..32767), a shape
 * for all of them, noise amplitude and seed, the right channel as
 * left * skew / 256, and silence before frame `silent`. */
typedef struct GvSignal {
    int32_t frames, channels, bits, shape;
    uint32_t step[3];
    int32_t amp[3];
    int32_t noise;
    uint32_t seed;
    int32_t skew, silent;
} GvSignal;
#define GV_SIGNAL_FIELDS 14

static inline int32_t GvShape(int32_t shape, uint32_t phase) {
    const int32_t t = (int32_t)(phase >> 16) - 32768; /* -32768..32767 */
    const int32_t at = t < 0 ? -t : t;
    switch (shape) {
    case 1: return 32767 - 2 * at;                           /* triangle */
    case 2: return t;                                        /* saw */
    case 3: return t < 0 ? -20000 : 20000;                   /* square */
    default: return -((t * (32768 - at)) / 8192);            /* parabolic sine */
    }
}

static inline int32_t GvClip16(int32_t v) { return v > 32767 ? 32767 : (v < -32768 ? -32768 : v); }

/* Byte size of the signal's sample buffer. */
static inline size_t GvSignalBytes(const GvSignal *s) {
    return (size_t)s->frames * (size_t)s->channels * (size_t)(s->bits / 8);
}

static inline void GvSynthesize(const GvSignal *s, uint8_t *out) {
    uint32_t phase[3] = {0u, 0x40000000u, 0x80000000u};
    uint32_t noise = s->seed ? s->seed : 1u;
    size_t pos = 0;
    int32_t i, h, c;
    for (i = 0; i < s->frames; ++i) {
        int32_t v = 0, ch[2];
        for (h = 0; h < 3; ++h) {
            v += (GvShape(s->shape, phase[h]) * s->amp[h]) / 32768;
            phase[h] += s->step[h];
        }
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        v += (((int32_t)(noise >> 16) - 32768) * s->noise) / 32768;
        if (i < s->silent) v = 0;
        ch[0] = GvClip16(v);
        ch[1] = GvClip16((ch[0] * s->skew) / 256);
        for (c = 0; c < s->channels; ++c) {
            if (s->bits == 8) {
                out[pos++] = (uint8_t)((ch[c] + 32768) >> 8);
            } else {
                const uint16_t u = (uint16_t)ch[c];
                out[pos++] = (uint8_t)(u & 0xFF);
                out[pos++] = (uint8_t)(u >> 8);
            }
        }
    }
}

static inline uint64_t GvHash(const uint16_t *values, int32_t count) {
    uint64_t h = 14695981039346656037ull;
    int32_t i;
    for (i = 0; i < count; ++i) {
        h = (h ^ (values[i] & 0xFFu)) * 1099511628211ull;
        h = (h ^ (values[i] >> 8)) * 1099511628211ull;
    }
    return h;
}

static inline uint64_t GvBitsOf(double x) {
    uint64_t u;
    memcpy(&u, &x, sizeof u);
    return u;
}

static inline double GvDoubleOf(uint64_t u) {
    double x;
    memcpy(&x, &u, sizeof x);
    return x;
}

static inline void GvFormatHex(uint64_t u, char out[17]) {
    int i;
    for (i = 15; i >= 0; --i) {
        out[i] = "0123456789abcdef"[u & 15u];
        u >>= 4;
    }
    out[16] = '\0';
}

static inline int GvParseHex(const char *s, uint64_t *out) {
    uint64_t u = 0;
    int n = 0;
    for (; *s; ++s, ++n) {
        const char ch = *s;
        int d;
        if (ch >= '0' && ch <= '9') d = ch - '0';
        else if (ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
        else return 0;
        u = (u << 4) | (uint64_t)d;
    }
    *out = u;
    return n == 16;
}

static inline int GvParseInt(const char *s, int32_t *out) {
    char *end;
    const long v = strtol(s, &end, 10);
    if (*s == '\0' || *end != '\0') return 0;
    *out = (int32_t)v;
    return 1;
}

/* Outputs of one analysis case, as the file records them. */
typedef struct GvAnalysisResult {
    int32_t rc;
    int32_t recordAfter[3];
    int32_t spectrumCount;
    uint64_t spectrumHash;
    int32_t frames;
    int32_t *pitch, *level, *harmonic; /* frames values each */
} GvAnalysisResult;

/* Runs one analysis case; result arrays are malloc'd (frames values). The
 * frames of output buffers: frameCount, or 1 when it is not positive;
 * spectrumCount the caller's choice (the file's), 0 when the spectrum is not
 * wanted or the call is expected to fail. Returns 0 when memory ran out. */
static inline int GvRunAnalysis(const GvLibrary *lib, int plain, int32_t mask, const GvSignal *sig,
                         const int32_t record[GV_RECORD_FIELDS], uint64_t refBits, int32_t spectrumCount,
                         GvAnalysisResult *r) {
    const size_t bytes = GvSignalBytes(sig);
    uint8_t *wave = (uint8_t *)malloc(bytes ? bytes : 1);
    int32_t rec[GV_RECORD_FIELDS];
    const int32_t frames = record[GV_FRAME_COUNT] > 0 ? record[GV_FRAME_COUNT] : 1;
    const int32_t outFrames = plain ? 1 : frames;
    uint16_t *spectrum = (uint16_t *)malloc(sizeof(uint16_t) * (size_t)(spectrumCount > 0 ? spectrumCount : 1));
    int32_t *outs[3];
    int k;
    if (!wave || !spectrum) return 0;
    for (k = 0; k < 3; ++k) {
        outs[k] = (int32_t *)malloc(sizeof(int32_t) * (size_t)outFrames);
        if (!outs[k]) return 0;
        memset(outs[k], 0xA5, sizeof(int32_t) * (size_t)outFrames);
    }
    memset(spectrum, 0xA5, sizeof(uint16_t) * (size_t)(spectrumCount > 0 ? spectrumCount : 1));
    GvSynthesize(sig, wave);
    memcpy(rec, record, sizeof rec);
    if (plain) {
        r->rc = lib->analyze(wave, (mask & 1) ? spectrum : NULL, (mask & 2) ? outs[0] : NULL,
                             (mask & 4) ? outs[1] : NULL, rec, GvDoubleOf(refBits));
    } else {
        r->rc = lib->analyzeEx(wave, (mask & 1) ? spectrum : NULL, (mask & 2) ? outs[0] : NULL,
                               (mask & 4) ? outs[1] : NULL, (mask & 8) ? outs[2] : NULL, rec,
                               GvDoubleOf(refBits));
    }
    r->recordAfter[0] = rec[GV_FRAME_START];
    r->recordAfter[1] = rec[GV_FRAME_STEP];
    r->recordAfter[2] = rec[GV_FRAME_COUNT];
    r->spectrumCount = spectrumCount;
    r->spectrumHash = GvHash(spectrum, spectrumCount > 0 ? spectrumCount : 0);
    r->frames = outFrames;
    r->pitch = outs[0];
    r->level = outs[1];
    r->harmonic = outs[2];
    free(spectrum);
    free(wave);
    return 1;
}

static inline void GvFreeResult(GvAnalysisResult *r) {
    free(r->pitch);
    free(r->level);
    free(r->harmonic);
}

/* Appends the "= ..." part of an analysis line. */
static inline void GvPrintResult(FILE *f, const GvAnalysisResult *r) {
    char hex[17];
    int32_t i;
    GvFormatHex(r->spectrumHash, hex);
    fprintf(f, "= %d %d %d %d %d %s %d", (int)r->rc, (int)r->recordAfter[0], (int)r->recordAfter[1],
            (int)r->recordAfter[2], (int)r->spectrumCount, hex, (int)r->frames);
    for (i = 0; i < r->frames; ++i) fprintf(f, " %d", (int)r->pitch[i]);
    for (i = 0; i < r->frames; ++i) fprintf(f, " %d", (int)r->level[i]);
    for (i = 0; i < r->frames; ++i) fprintf(f, " %d", (int)r->harmonic[i]);
}

#define GV_MAX_TOKENS 4096

/* Splits line in place at spaces; returns the token count. */
static inline int GvTokenize(char *line, char **tok) {
    int n = 0;
    char *p = line;
    while (*p && n < GV_MAX_TOKENS) {
        while (*p == ' ' || *p == '\n' || *p == '\r') *p++ = '\0';
        if (!*p) break;
        tok[n++] = p;
        while (*p && *p != ' ' && *p != '\n' && *p != '\r') ++p;
    }
    return n;
}

typedef struct GvTally {
    long cases;
    long failures;
} GvTally;

static inline void GvFail(GvTally *t, long lineNo, const char *what) {
    ++t->failures;
    if (t->failures <= 20) fprintf(stderr, "golden line %ld: %s\n", lineNo, what);
}

/* Checks one analysis line (tokens after "A"). */
static inline void GvCheckAnalysis(const GvLibrary *lib, char **tok, int n, long lineNo, GvTally *t) {
    GvSignal sig;
    int32_t v[GV_SIGNAL_FIELDS + GV_RECORD_FIELDS + 1];
    int32_t record[GV_RECORD_FIELDS], mask, expect[6];
    uint64_t refBits, hash;
    int plain, i, base;
    GvAnalysisResult r;
    char msg[200];
    if (n < 3 + GV_SIGNAL_FIELDS + GV_RECORD_FIELDS + 1 + 8) {
        GvFail(t, lineNo, "short analysis line");
        return;
    }
    plain = strcmp(tok[1], "plain") == 0;
    if (!GvParseInt(tok[2], &mask)) { GvFail(t, lineNo, "bad mask"); return; }
    for (i = 0; i < GV_SIGNAL_FIELDS + GV_RECORD_FIELDS; ++i) {
        if (!GvParseInt(tok[3 + i], &v[i])) { GvFail(t, lineNo, "bad integer"); return; }
    }
    base = 3 + GV_SIGNAL_FIELDS + GV_RECORD_FIELDS;
    if (!GvParseHex(tok[base], &refBits) || strcmp(tok[base + 1], "=") != 0) {
        GvFail(t, lineNo, "bad refFreq");
        return;
    }
    sig.frames = v[0]; sig.channels = v[1]; sig.bits = v[2]; sig.shape = v[3];
    sig.step[0] = (uint32_t)v[4]; sig.step[1] = (uint32_t)v[5]; sig.step[2] = (uint32_t)v[6];
    sig.amp[0] = v[7]; sig.amp[1] = v[8]; sig.amp[2] = v[9];
    sig.noise = v[10]; sig.seed = (uint32_t)v[11]; sig.skew = v[12]; sig.silent = v[13];
    memcpy(record, v + GV_SIGNAL_FIELDS, sizeof record);
    for (i = 0; i < 5; ++i) {
        if (!GvParseInt(tok[base + 2 + i], &expect[i])) { GvFail(t, lineNo, "bad result"); return; }
    }
    if (!GvParseHex(tok[base + 7], &hash) || !GvParseInt(tok[base + 8], &expect[5])) {
        GvFail(t, lineNo, "bad spectrum hash");
        return;
    }
    if (n != base + 9 + 3 * expect[5]) { GvFail(t, lineNo, "wrong number of frame values"); return; }
    ++t->cases;
    if (!GvRunAnalysis(lib, plain, mask, &sig, record, refBits, expect[4], &r)) {
        GvFail(t, lineNo, "out of memory");
        return;
    }
    if (r.rc != expect[0]) {
        sprintf(msg, "result %d, expected %d", (int)r.rc, (int)expect[0]);
        GvFail(t, lineNo, msg);
    } else if (r.recordAfter[0] != expect[1] || r.recordAfter[1] != expect[2] || r.recordAfter[2] != expect[3]) {
        GvFail(t, lineNo, "record written differently");
    } else if (r.frames != expect[5]) {
        GvFail(t, lineNo, "frame count differs");
    } else if (r.spectrumHash != hash) {
        GvFail(t, lineNo, "spectrum differs");
    } else {
        for (i = 0; i < r.frames; ++i) {
            int32_t p = 0, l = 0, h = 0;
            GvParseInt(tok[base + 9 + i], &p);
            GvParseInt(tok[base + 9 + r.frames + i], &l);
            GvParseInt(tok[base + 9 + 2 * r.frames + i], &h);
            if (r.pitch[i] != p || r.level[i] != l || r.harmonic[i] != h) {
                sprintf(msg, "frame %d: pitch/level/harmonic %d %d %d, expected %d %d %d", (int)i,
                        (int)r.pitch[i], (int)r.level[i], (int)r.harmonic[i], (int)p, (int)l, (int)h);
                GvFail(t, lineNo, msg);
                break;
            }
        }
    }
    GvFreeResult(&r);
}

static inline void GvCheckConversion(const GvLibrary *lib, char **tok, int n, long lineNo, GvTally *t) {
    uint64_t ref, a, want;
    int32_t unit, wantUnit;
    char msg[160], h1[17], h2[17];
    if (n != 5) { GvFail(t, lineNo, "bad conversion line"); return; }
    ++t->cases;
    if (!strcmp(tok[1], "c2f") || !strcmp(tok[1], "n2f")) {
        double got;
        if (!GvParseInt(tok[2], &unit) || !GvParseHex(tok[3], &ref) || !GvParseHex(tok[4], &want)) {
            GvFail(t, lineNo, "bad conversion fields");
            return;
        }
        got = (tok[1][0] == 'c' ? lib->cent2Freq : lib->nnum2Freq)(unit, GvDoubleOf(ref));
        if (GvBitsOf(got) != want) {
            GvFormatHex(GvBitsOf(got), h1);
            GvFormatHex(want, h2);
            sprintf(msg, "%s(%d): bits %s, expected %s", tok[1], (int)unit, h1, h2);
            GvFail(t, lineNo, msg);
        }
    } else if (!strcmp(tok[1], "f2c") || !strcmp(tok[1], "f2n")) {
        int32_t got;
        if (!GvParseHex(tok[2], &a) || !GvParseHex(tok[3], &ref) || !GvParseInt(tok[4], &wantUnit)) {
            GvFail(t, lineNo, "bad conversion fields");
            return;
        }
        got = (tok[1][2] == 'c' ? lib->freq2Cent : lib->freq2Nnum)(GvDoubleOf(a), GvDoubleOf(ref));
        if (got != wantUnit) {
            sprintf(msg, "%s: %d, expected %d", tok[1], (int)got, (int)wantUnit);
            GvFail(t, lineNo, msg);
        }
    } else {
        GvFail(t, lineNo, "unknown conversion");
    }
}

/* Replays every line of the file; returns the number of failures (or -1
 * when the file cannot be read) and stores the number of cases. */
static inline long GvCheckFile(const GvLibrary *lib, const char *path, long *casesOut) {
    static char line[65536];
    static char *tok[GV_MAX_TOKENS];
    GvTally t = {0, 0};
    long lineNo = 0;
    FILE *f = fopen(path, "r");
    if (!f) return -1;
    while (fgets(line, sizeof line, f)) {
        int n;
        ++lineNo;
        if (line[0] == '#') continue;
        n = GvTokenize(line, tok);
        if (n == 0) continue;
        if (!strcmp(tok[0], "A")) {
            GvCheckAnalysis(lib, tok, n, lineNo, &t);
        } else if (!strcmp(tok[0], "C")) {
            GvCheckConversion(lib, tok, n, lineNo, &t);
        } else if (!strcmp(tok[0], "V") && n == 2) {
            int32_t want;
            ++t.cases;
            if (!GvParseInt(tok[1], &want) || lib->version() != want) GvFail(&t, lineNo, "version differs");
        } else {
            GvFail(&t, lineNo, "unknown line");
        }
    }
    fclose(f);
    if (casesOut) *casesOut = t.cases;
    return t.failures;
}

#endif /* MORVIK_GOLDEN_VECTORS_H */
