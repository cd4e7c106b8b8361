/*
 * A Windows host of morvik.dll, written the way a foreign application uses
 * it: LoadLibrary by plain name, GetProcAddress of the seven undecorated
 * names, cdecl function pointers, and the parameter records as int32 arrays
 * laid out by hand (9 and 12 fields, no header of the library).
 *
 *   host api                      calls all seven functions, checks results
 *   host golden FILE [x87=53|64]  replays the golden vectors, optionally with
 *                                 the x87 precision control set first (32-bit)
 *
 * Prints "N passed, M failed" and exits non-zero on any failure.
 */
#include "golden_vectors.h"
#include "host_checks.h"

/* A missing DLL or name ends the process with exit code 2, here or in Lookup, so a table that is
   returned has all seven pointers set. The module is never freed, which keeps them valid until the
   host exits. */
static GvLibrary LoadMorvik(void) {
    GvLibrary lib;
    HMODULE dll = LoadLibraryA("morvik.dll");
    if (!dll) {
        fprintf(stderr, "cannot load morvik.dll (error %lu)\n", (unsigned long)GetLastError());
        exit(2);
    }
    /* Lookup returns the generic function pointer type, and each cast must restore the exact
       signature of that export: a wrong one would still compile, and the call would then pass its
       arguments wrongly. */
    lib.analyzeEx = (GvAnalyzeEx)Lookup(dll, "MK_AnalyzeWaveDataEx");
    lib.analyze = (GvAnalyze)Lookup(dll, "MK_AnalyzeWaveData");
    lib.version = (GvVersion)Lookup(dll, "MK_GetDllVer");
    lib.cent2Freq = (GvUnitToFreq)Lookup(dll, "MK_Cent2Freq");
    lib.nnum2Freq = (GvUnitToFreq)Lookup(dll, "MK_Nnum2Freq");
    lib.freq2Cent = (GvFreqToUnit)Lookup(dll, "MK_Freq2Cent");
    lib.freq2Nnum = (GvFreqToUnit)Lookup(dll, "MK_Freq2Nnum");
    return lib;
}

#if defined(__i386__)
/* The stack pointer around a call: a cdecl callee leaves the arguments for
 * the caller to remove, so it is the same before and after (the host is
 * built with -maccumulate-outgoing-args: no pushes around calls). */
#  define READ_SP(v) __asm__ volatile("movl %%esp, %0" : "=r"(v) : : "memory")
#else
/* Both readings are 0 here, so the before and after comparisons hold by construction. They measure
   something only in the 32-bit x86 build. */
#  define READ_SP(v) ((v) = 0)
#endif

static void CheckConversions(const GvLibrary *lib) {
    uintptr_t before, after;
    double hz;
    int32_t unit;
    /* Nothing but the call stands between the two readings. The result is stored first and checked
       afterwards, so that Expect's own call does not fall inside the measured span. */
    READ_SP(before);
    hz = lib->cent2Freq(6900, 440.0);
    READ_SP(after);
    Expect(hz == 440.0, "MK_Cent2Freq(6900, 440) is 440 Hz");
    Expect(before == after, "MK_Cent2Freq leaves the arguments to the caller (cdecl)");
    READ_SP(before);
    unit = lib->freq2Cent(880.0, 440.0);
    READ_SP(after);
    /* 880 Hz is one octave above the reference: 6900 + 1200 = 8100. */
    Expect(unit == 8100, "MK_Freq2Cent(880, 440) is 8100");
    Expect(before == after, "MK_Freq2Cent leaves the arguments to the caller (cdecl)");
    Expect(lib->cent2Freq(8100, 0.0) == 880.0, "MK_Cent2Freq reads a 0.0 reference as 440");
    Expect(lib->cent2Freq(5700, 440.0) == 220.0, "MK_Cent2Freq an octave down");
    Expect(lib->nnum2Freq(57, 440.0) == 220.0, "MK_Nnum2Freq(57) is 220 Hz");
    Expect(lib->nnum2Freq(81, 0.0) == 880.0, "MK_Nnum2Freq(81, 0.0) is 880 Hz");
    /* The exponent is about 1.8 million octaves, far past the 1024 binary orders a double can
       hold. */
    Expect(lib->cent2Freq(INT32_MAX, 440.0) > 1e308, "MK_Cent2Freq overflows to infinity");
    /* The exact value is about -3637.63. Rounding to nearest would give -3638, so -3637 pins the
       direction taken below zero. */
    Expect(lib->freq2Cent(1.0, 440.0) == -3637, "MK_Freq2Cent rounds toward zero below zero");
    /* The exact value is about 18900.50002, just above the half. The float nearest to ln 2 is
       slightly too large, which lowers the 12000.5 cents above the reference by about 0.00003 and
       takes the result under the half, hence 18900 and not 18901. */
    Expect(lib->freq2Cent(450690.15, 440.0) == 18900, "MK_Freq2Cent divides by ln 2 in single precision");
    Expect(lib->freq2Nnum(261.6256, 440.0) == 60, "MK_Freq2Nnum of middle C");
    /* 8 Hz lies about 0.38 of a semitone below note 0, so the result must come back up to 0. */
    Expect(lib->freq2Nnum(8.0, 440.0) == 0, "MK_Freq2Nnum of note 0");
    /* The logarithm of 0 is minus infinity and that of a negative ratio is not a number. Neither
       fits an int32, and these two checks fix what the caller gets instead. */
    Expect(lib->freq2Cent(0.0, 440.0) == INT32_MIN, "MK_Freq2Cent(0) is INT32_MIN");
    Expect(lib->freq2Nnum(-1.0, 440.0) == INT32_MIN, "MK_Freq2Nnum of a negative ratio is INT32_MIN");
}

static void CheckAnalysis(const GvLibrary *lib) {
    /* 440 Hz parabolic sine, 16-bit mono at 44100 Hz, one second. */
    GvSignal sig = {44100, 1, 16, 0, {42852281u, 0u, 0u}, {20000, 0, 0}, 0, 1u, 256, 0};
    static uint8_t wave[44100 * 2];
    /* The last three fields start at 0 so that the first call has to fill in the frame. The later
       checks reuse this record with the frame already written. */
    int32_t rec[12] = {44100, 44100, 16, 1, 57, 24, 3, 10, 0, 0, 0, 0};
    const int32_t plainRec[9] = {44100, 44100, 16, 1, 57, 24, 3, 10, 0};
    int32_t pitch = 0, level = 0, harmonic = 0, pitchPlain = 0, levelPlain = 0, rc, i;
    static uint16_t spectrum[24 * 3], spectrumPlain[24 * 3];
    uintptr_t before, after;
    int32_t bad[12];
    uint16_t untouched[4] = {0xA5A5, 0xA5A5, 0xA5A5, 0xA5A5};
    int32_t pitchUntouched = -1;

    GvSynthesize(&sig, wave);
    READ_SP(before);
    rc = lib->analyzeEx(wave, spectrum, &pitch, &level, &harmonic, rec, 440.0);
    READ_SP(after);
    Expect(rc == 0, "MK_AnalyzeWaveDataEx succeeds");
    Expect(before == after, "MK_AnalyzeWaveDataEx leaves the arguments to the caller (cdecl)");
    /* The default is a single frame in the middle of the sound: 44100 / 2 = 22050, step 0, count
       1. */
    Expect(rec[9] == 22050 && rec[10] == 0 && rec[11] == 1,
           "frameCount 0 writes the default frame into the record");
    Expect(rec[0] == 44100 && rec[6] == 3, "the rest of the record is not written");
    Expect(pitch >= 6895 && pitch <= 6905, "a 440 Hz tone has a pitch of 6900 cents");
    Expect(level > 15000 && level <= 65535, "the level of the tone");
    Expect(harmonic > 0 && harmonic <= 65535, "the harmonic sum of the tone");
    {
        int32_t peak = 0;
        for (i = 1; i < 24 * 3; ++i) if (spectrum[i] > spectrum[peak]) peak = i;
        /* The grid starts at note 57 with 3 bins per note, so note 69 owns bins 36 to 38 and its
           centre is bin 37. */
        Expect(peak == 12 * 3 + 1, "the spectrum peaks at the bin of note 69");
    }

    rc = lib->analyze(wave, spectrumPlain, &pitchPlain, &levelPlain, plainRec, 440.0);
    Expect(rc == 0, "MK_AnalyzeWaveData succeeds");
    /* The 9-field record cannot name a frame. The results agree because analyzeEx was given
       frameCount 0 and so took the same middle frame. */
    Expect(pitchPlain == pitch && levelPlain == level, "MK_AnalyzeWaveData analyses the middle frame");
    Expect(memcmp(spectrum, spectrumPlain, sizeof spectrum) == 0, "both entry points give the same spectrum");

    Expect(lib->analyzeEx(NULL, NULL, &pitch, NULL, NULL, rec, 440.0) == 2, "a null buffer is result 2");
    Expect(lib->analyzeEx(wave, NULL, &pitch, NULL, NULL, NULL, 440.0) == 2, "a null record is result 2");
    Expect(lib->analyze(wave, NULL, &pitch, NULL, NULL, 440.0) == 2, "a null 9-field record is result 2");
    memcpy(bad, rec, sizeof bad);
    bad[2] = 12;
    /* The copy already holds frameCount 1 from the first call. Setting it back to 0 lets the check
       below see the default being written although the call is refused. */
    bad[11] = 0;
    Expect(lib->analyzeEx(wave, untouched, &pitchUntouched, NULL, NULL, bad, 440.0) == 2,
           "12 bits per sample is result 2");
    Expect(bad[11] == 1 && bad[9] == 22050, "the default frame is written before the checks");
    Expect(untouched[0] == 0xA5A5 && pitchUntouched == -1, "result 2 writes no output");
    /* A fresh copy brings back 16 bits per sample, which leaves the negative reference as the one
       thing wrong with the call. */
    memcpy(bad, rec, sizeof bad);
    Expect(lib->analyzeEx(wave, NULL, &pitch, NULL, NULL, bad, -440.0) == 2, "a negative reference is result 2");
    bad[11] = -1;
    Expect(lib->analyzeEx(wave, NULL, &pitchUntouched, NULL, NULL, bad, 440.0) == 1,
           "a negative frameCount is result 1");
    Expect(pitchUntouched == -1, "result 1 writes no output");
}

#if defined(__i386__)
/* Sets the x87 precision control (bits 8-9): 2 = 53 bits, 3 = 64 bits. */
static int SetX87Precision(int bits) {
    unsigned short cw;
    /* Volatile operands force the addition to happen at run time, under the new control word. A
       sum folded by the compiler would say nothing about the setting. */
    volatile long double one = 1.0L, tiny = 1.0L / 1152921504606846976.0L; /* 2^-60 */
    volatile long double sum;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    /* Clears both precision bits before setting the new value, and leaves the rounding mode and
       exception masks as they were. */
    cw = (unsigned short)((cw & ~0x300u) | (bits == 64 ? 0x300u : 0x200u));
    __asm__ volatile("fldcw %0" : : "m"(cw));
    /* The setting is in force: 1 + 2^-60 survives only with a 64-bit significand. */
    sum = one + tiny;
    /* 1 + 2^-60 needs 61 significant bits: a 64-bit significand keeps the sum apart from 1, a
       53-bit one rounds it back to 1. The control word stays changed on return, since the replay
       that follows must run under it. */
    return bits == 64 ? sum != one : sum == one;
}
#endif

int main(int argc, char **argv) {
    GvLibrary lib;
    if (argc < 2) {
        fprintf(stderr, "usage: host api | host golden FILE [x87=53|x87=64]\n");
        return 2;
    }
    lib = LoadMorvik();
    /* Counted in each mode. The "version" mode accepted below runs this check alone. */
    Expect(lib.version() == MORVIK_VERSION_NUMBER, "MK_GetDllVer is the project version");
    if (!strcmp(argv[1], "api")) {
        CheckConversions(&lib);
        CheckAnalysis(&lib);
    } else if (!strcmp(argv[1], "golden") && argc >= 3) {
        long cases = 0, failures;
        if (argc >= 4) {
#if defined(__i386__)
            const int bits = !strcmp(argv[3], "x87=64") ? 64 : 53;
            Expect(SetX87Precision(bits), "the x87 precision control is set");
            printf("x87 precision control: %d bits\n", bits);
#else
            fprintf(stderr, "%s applies to 32-bit x86 only\n", argv[3]);
            return 2;
#endif
        }
        failures = GvCheckFile(&lib, argv[2], &cases);
        if (failures < 0) {
            fprintf(stderr, "cannot read %s\n", argv[2]);
            return 2;
        }
        printf("golden vectors: %ld cases, %ld differ\n", cases, failures);
        /* A negative count, meaning an unreadable file, has already returned above, so the cases
           can be split into passed and failed and added to the checks made so far. */
        passed += cases - failures;
        failed += failures;
    } else if (strcmp(argv[1], "version") != 0) {
        fprintf(stderr, "unknown mode %s\n", argv[1]);
        return 2;
    }
    printf("%ld passed, %ld failed\n", passed, failed);
    return failed ? 1 : 0;
}
