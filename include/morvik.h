/*
 * morvik: pitch analysis of PCM sound on a semitone grid.
 *
 * The caller owns every buffer: the sample buffer, the parameter record and
 * the output arrays are borrowed for the length of a call. A null output
 * pointer means that output is not wanted. The library keeps no state between
 * calls; calls may run concurrently as long as they share no output array and
 * no MK_WaveParamEx whose frameCount is 0 (that record is written).
 *
 * Result codes of the analysis functions:
 *   MK_OK (0)          success
 *   MK_ERR_MEMORY (1)  a working buffer could not be allocated, or the
 *                      spectrum size (frameCount * noteCount * binsPerNote)
 *                      is negative or does not fit a signed 32-bit count
 *   MK_ERR_ARGUMENT (2) an argument failed a check
 * On 1 or 2 no output array has been written.
 *
 * Pitch units: a cent value is 100 x note number; note 69 sounds at the
 * reference frequency refFreq (Hz), one octave is 1200 cents.
 */
#ifndef MORVIK_H
#define MORVIK_H

#include <stdint.h>

#if defined(_WIN32) || defined(__CYGWIN__)
#  define MK_CALL __cdecl
#  if defined(MK_BUILDING)
#    define MK_API __declspec(dllexport)
#  elif defined(MK_STATIC)
#    define MK_API
#  else
#    define MK_API __declspec(dllimport)
#  endif
#else
#  define MK_CALL
#  if defined(__GNUC__) || defined(__clang__)
#    define MK_API __attribute__((visibility("default")))
#  else
#    define MK_API
#  endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define MK_OK 0
#define MK_ERR_MEMORY 1
#define MK_ERR_ARGUMENT 2

/* MK_VERSION_NUMBER: the version number MK_GetDllVer() returns, from the
   build's project version (installed beside this header). */
#include "morvik_version.h"

/*
 * The sample buffer holds sampleCount interleaved sample frames, left
 * channel first in stereo: 16-bit samples are signed little-endian, 8-bit
 * samples unsigned with 128 as silence. The library never writes to it.
 *
 * Nine signed 32-bit fields in this order, no padding (36 bytes).
 */
typedef struct MK_WaveParam {
    int32_t sampleCount;   /* sample frames in the buffer; must be > 0 */
    int32_t sampleRate;    /* Hz; must be > 0 */
    int32_t bitsPerSample; /* 8 or 16 */
    int32_t channels;      /* 1 (mono) or 2 (stereo) */
    int32_t lowestNote;    /* note number of the first grid note; not checked */
    int32_t noteCount;     /* semitone notes in the grid; must be > 0 */
    int32_t binsPerNote;   /* spectrum bins per semitone; must be 1..20 */
    int32_t levelWindow;   /* peak-level window: > 0 windows per second
                              (window = sampleRate / levelWindow rounded up,
                              in samples); <= 0 minus the window length in
                              samples; never shorter than two periods of the
                              pitch; not checked */
    int32_t channelMode;   /* stereo fold-down: 0 average, 1 half of
                              left minus right, 2 left, other values right;
                              ignored for mono; not checked */
} MK_WaveParam;

/* The nine fields of MK_WaveParam followed by three more (48 bytes). */
typedef struct MK_WaveParamEx {
    int32_t sampleCount;
    int32_t sampleRate;
    int32_t bitsPerSample;
    int32_t channels;
    int32_t lowestNote;
    int32_t noteCount;
    int32_t binsPerNote;
    int32_t levelWindow;
    int32_t channelMode;
    int32_t frameStart;    /* sample frame at the centre of analysis frame 0 */
    int32_t frameStep;     /* sample frames between consecutive frame centres;
                              the centre of frame k is frameStart + k *
                              frameStep in signed 32-bit arithmetic (wrapping) */
    int32_t frameCount;    /* analysis frames; 0 asks for one frame at the
                              middle (see MK_AnalyzeWaveDataEx) */
} MK_WaveParamEx;

/*
 * Analyses param->frameCount frames of the sample buffer `wave`.
 *
 * Outputs (each may be null when not wanted):
 *   spectrum  frameCount * noteCount * binsPerNote uint16 amplitudes, frame
 *             after frame; bin i of a frame sits at note
 *             lowestNote + (i - binsPerNote/2) / binsPerNote (semitones)
 *   pitch     frameCount cent values
 *   level     frameCount peak levels of the raw samples, 0..65535
 *   harmonic  frameCount summed amplitudes of eight harmonics, 0..65535
 *
 * If param->frameCount is 0, the record is first given the default of one
 * frame at the middle: frameStart = sampleCount / 2, frameStep = 0,
 * frameCount = 1. This is the only write to the record and happens before
 * the checks, so it happens even when the call then returns 2.
 *
 * Returns 2 when param or wave is null, refFreq is not a finite number > 0,
 * sampleCount <= 0, sampleRate <= 0, bitsPerSample is not 8 or 16, channels
 * is not 1 or 2, noteCount <= 0 or binsPerNote is outside 1..20 (checked in
 * this order). Returns 1 when a working buffer cannot be allocated or the
 * spectrum size is negative (a negative frameCount) or exceeds INT32_MAX.
 *
 * Frame centres are not checked: every measure keeps its reads inside the
 * buffer, whatever the centres, grid or refFreq make of the windows.
 *  - The spectrum probe shifts a window that starts before the first sample
 *    to start at it, and cuts a window at the last sample; a window of fewer
 *    than four samples measures 0.
 *  - The waveform comparison of the pitch refinement pads with silence: its
 *    samples before the first or after the last sample read as zero, so
 *    frames whose segments lie wholly inside the buffer are unaffected.
 *  - The peak-level window is sized and placed in 64-bit arithmetic, so
 *    extreme levelWindow or sampleRate values cannot move it outside the
 *    buffer; a window left empty (a centre beyond the end) gives 65535.
 * All working buffers, the per-frame note profile included, are allocated
 * before the first frame: a result of 1 means no output was written.
 */
MK_API int32_t MK_CALL MK_AnalyzeWaveDataEx(const void *wave, uint16_t *spectrum,
                                            int32_t *pitch, int32_t *level,
                                            int32_t *harmonic, MK_WaveParamEx *param,
                                            double refFreq);

/*
 * Analyses one frame at the middle of the buffer: as MK_AnalyzeWaveDataEx
 * with frameStart = sampleCount / 2, frameStep = 0, frameCount = 1 and no
 * harmonic output. The caller's record is only read. Same result codes.
 */
MK_API int32_t MK_CALL MK_AnalyzeWaveData(const void *wave, uint16_t *spectrum,
                                          int32_t *pitch, int32_t *level,
                                          const MK_WaveParam *param, double refFreq);

/* Returns the library's version number, MK_VERSION_NUMBER. */
MK_API int32_t MK_CALL MK_GetDllVer(void);

/*
 * Pitch-unit conversions. A refFreq of exactly 0.0 stands for 440.0; any
 * other value is used unchanged. Frequency-to-unit results are rounded by
 * adding 0.5 and truncating toward zero, so results below zero move toward
 * zero. For a frequency ratio of zero or below, NaN, or a result outside the
 * signed 32-bit range, MK_Freq2Cent and MK_Freq2Nnum return INT32_MIN.
 */
MK_API double MK_CALL MK_Cent2Freq(int32_t cent, double refFreq);    /* Hz of a cent value */
MK_API int32_t MK_CALL MK_Freq2Cent(double freq, double refFreq);    /* cent value of a frequency */
MK_API double MK_CALL MK_Nnum2Freq(int32_t nnum, double refFreq);    /* Hz of a note number */
MK_API int32_t MK_CALL MK_Freq2Nnum(double freq, double refFreq);    /* note number of a frequency */

#ifdef __cplusplus
}
#endif

/* Hosts read the records by offset: pin the layout. */
#if defined(__cplusplus) && __cplusplus >= 201103L
#  include <cstddef>
static_assert(sizeof(MK_WaveParam) == 36, "MK_WaveParam must be 9 packed int32 fields");
static_assert(sizeof(MK_WaveParamEx) == 48, "MK_WaveParamEx must be 12 packed int32 fields");
static_assert(offsetof(MK_WaveParam, channelMode) == 32, "MK_WaveParam field offsets");
static_assert(offsetof(MK_WaveParamEx, frameStart) == 36, "MK_WaveParamEx field offsets");
static_assert(offsetof(MK_WaveParamEx, frameCount) == 44, "MK_WaveParamEx field offsets");
#else
/* C89-compatible compile-time check: a negative array size fails. */
typedef char mk_check_wave_param_size[(sizeof(MK_WaveParam) == 36) ? 1 : -1];
typedef char mk_check_wave_param_ex_size[(sizeof(MK_WaveParamEx) == 48) ? 1 : -1];
#endif

#endif /* MORVIK_H */
