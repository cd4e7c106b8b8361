/*
 * morvik_track: tracks built from the per-frame outputs of the morvik core
 * (include/morvik.h): the analysis defaults every client shares, the
 * voicing decision with its confidence, notes, the conversion of float
 * samples, the chunk plan of long sounds and streams analysed block by block.
 *
 * As in the core, the caller owns every buffer: inputs are borrowed for the
 * length of a call and never written, a null output pointer means that
 * output is not wanted, the library keeps no state between calls and calls
 * may run concurrently as long as they share no output array.
 *
 * Result codes:
 *   MKT_OK (0)           success
 *   MKT_ERR_MEMORY (1)   a working buffer could not be allocated
 *   MKT_ERR_ARGUMENT (2) an argument failed a check
 *   MKT_ERR_BUSY (3)     another call on the same stream is running (Streams)
 * On 1, 2 or 3 no output array has been written.
 */
#ifndef MORVIK_TRACK_H
#define MORVIK_TRACK_H

#include <stdint.h>

#if defined(_WIN32) || defined(__CYGWIN__)
#  define MKT_CALL __cdecl
#  if defined(MKT_BUILDING)
#    define MKT_API __declspec(dllexport)
#  elif defined(MKT_STATIC)
#    define MKT_API
#  else
#    define MKT_API __declspec(dllimport)
#  endif
#else
#  define MKT_CALL
#  if defined(__GNUC__) || defined(__clang__)
#    define MKT_API __attribute__((visibility("default")))
#  else
#    define MKT_API
#  endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define MKT_OK 0
#define MKT_ERR_MEMORY 1
#define MKT_ERR_ARGUMENT 2
#define MKT_ERR_BUSY 3

/* MKT_VERSION_NUMBER: the version number MKT_GetVersion() returns (major *
   100 + minor * 10 + patch), from the build's project version (installed
   beside this header). */
#include "morvik_version.h"

/* Returns the companion library's version number, MKT_VERSION_NUMBER. */
MKT_API int32_t MKT_CALL MKT_GetVersion(void);

/* ---------------------------------------------------------------------------
 * Defaults: the analysis settings a client uses when its user gives none.
 * The tool and the Python module both read them here.
 *
 * Three doubles then six signed 32-bit fields, no padding (48 bytes).
 */
typedef struct MKT_Defaults {
    double hopSeconds;        /* seconds between frame centres: 0.010 */
    double refFreq;           /* Hz of note 69: 440.0 */
    double voicingThreshold;  /* confidence at or above which a frame is
                                 voiced (see MKT_ComputeVoicing) */
    int32_t lowestNote;       /* note number of the first grid note: 36 (C2) */
    int32_t noteCount;        /* semitone notes in the grid: 60 (C2 to B6) */
    int32_t binsPerNote;      /* spectrum bins per semitone: 1 */
    int32_t levelWindow;      /* the core record's levelWindow: 100 windows
                                 per second (10 ms, at least two periods) */
    int32_t channelMode;      /* the core record's channelMode: 0, the
                                 average of left and right */
    int32_t reserved;         /* 0 */
} MKT_Defaults;

/* Fills *defaults. Returns 2 when defaults is null, else 0. */
MKT_API int32_t MKT_CALL MKT_GetDefaults(MKT_Defaults *defaults);

/*
 * Limits: the ranges of the analysis settings a client takes from its user
 * (narrower than what the core accepts), so that the tool and the Python
 * module refuse the same values. Three doubles (24 bytes).
 */
typedef struct MKT_Limits {
    double refFreqMin;             /* lowest Hz of note 69: 200.0 */
    double refFreqMax;             /* highest Hz of note 69: 1000.0 */
    double levelWindowMaxSeconds;  /* the longest level window: 1.0 (as a
                                      length in samples, the sample rate;
                                      every count of windows per second
                                      from 1 up is within it) */
} MKT_Limits;

/* Fills *limits. Returns 2 when limits is null, else 0. */
MKT_API int32_t MKT_CALL MKT_GetLimits(MKT_Limits *limits);

/*
 * Grid limits: the ranges of the hop and the note grid a client takes from
 * its user, beside MKT_Limits (whose layout stays as it is). 2 doubles and
 * 4 int32 fields (32 bytes).
 */
typedef struct MKT_GridLimits {
    double hopMaxSeconds;   /* the longest hop: 60.0 */
    double hopMaxSamples;   /* the longest hop given in samples:
                               60000000 (60 s at 1 MHz) */
    int32_t lowestNoteMin;  /* the lowest note of the grid: 0 (C-1) ... */
    int32_t lowestNoteMax;  /* ... to 127 (G9) */
    int32_t noteCountMin;   /* notes in the grid: 1 ... */
    int32_t noteCountMax;   /* ... to 128 */
} MKT_GridLimits;

/* Fills *limits. Returns 2 when limits is null, else 0. */
MKT_API int32_t MKT_CALL MKT_GetGridLimits(MKT_GridLimits *limits);

/* ---------------------------------------------------------------------------
 * Settings: the analysis settings as a user gives them (a hop in samples or
 * in time, the grid as notes or as frequencies, a level window per second
 * or as a length), checked against the ranges above and turned into the
 * fields of the core's record (MK_WaveParamEx) and the companion's own
 * parameters. Every client resolves its user's settings here, so the tool,
 * the Python module and any other host refuse and round the same values.
 *
 * Result codes of MKT_ResolveSettings beside 0 and 2: one refusal each,
 * with the refused field in MKT_Settings.field and the bounds the value
 * broke in MKT_Settings.least and .most (in the unit of the field as given;
 * note numbers for a frequency of the grid, see each code):
 */
#define MKT_REFUSED_NOT_A_NUMBER 16     /* NaN */
#define MKT_REFUSED_NOT_WHOLE 17        /* a count or a note number with a fraction */
#define MKT_REFUSED_TOO_SMALL 18        /* below least (infinities included) */
#define MKT_REFUSED_TOO_LARGE 19        /* above most (infinities included) */
#define MKT_REFUSED_ABOVE_NOTE_127 20   /* the grid's highest note passes 127 (G9);
                                           most: the largest value that does not */
#define MKT_REFUSED_BELOW_LOWEST 21     /* the grid's highest note lies below its
                                           lowest; least: the lowest note */
#define MKT_REFUSED_ABOVE_NYQUIST 22    /* the grid's top bin lies above half the
                                           sample rate; most: the largest value
                                           (count or note) whose top bin does not:
                                           0 or the note below the lowest when
                                           none does */
#define MKT_REFUSED_UNDER_ONE_SAMPLE 23 /* a hop in time comes to less than one
                                           sample at the rate (least: its length
                                           of one sample, in its unit) */
#define MKT_REFUSED_HOP_UNDER_1MS 24    /* with MKT_SETTINGS_FOR_NOTES: a hop
                                           below the note tracker's 1 ms (in
                                           samples: below sampleRate / 1000,
                                           rounded down; least in the hop's unit) */

/* The fields of MKT_SettingsRequest a refusal names. */
#define MKT_FIELD_NONE 0
#define MKT_FIELD_SAMPLE_RATE 1
#define MKT_FIELD_HOP 2
#define MKT_FIELD_LOWEST 3
#define MKT_FIELD_HIGHEST 4
#define MKT_FIELD_BINS 5
#define MKT_FIELD_REF 6
#define MKT_FIELD_LEVEL_WINDOW 7
#define MKT_FIELD_CHANNEL_MODE 8
#define MKT_FIELD_VOICING_THRESHOLD 9

/* The units of the request's values. */
#define MKT_UNIT_SAMPLES 0      /* sample frames, a whole number */
#define MKT_UNIT_SECONDS 1
#define MKT_UNIT_MILLISECONDS 2
#define MKT_UNIT_PER_SECOND 3   /* level window: windows per second, whole */
#define MKT_UNIT_RECORD 4       /* level window: the core record's value
                                   (> 0 per second, <= 0 minus samples) */
#define MKT_UNIT_NOTE 5         /* grid: a note number (60 is C4), whole */
#define MKT_UNIT_HZ 6           /* grid: a frequency, mapped to the note
                                   MK_Freq2Nnum gives at refFreq */
#define MKT_UNIT_COUNT 7        /* grid top: the number of notes, whole */

/* Request flags. */
#define MKT_SETTINGS_WITHOUT_RATE 1 /* sampleRate is not known yet: check what
                                       does not depend on it (a client checks
                                       its options before it opens a file) */
#define MKT_SETTINGS_FOR_NOTES 2    /* the settings feed the note tracker:
                                       refuse a hop under 1 ms */

/* The highest sample rate a setting is resolved for (Hz). */
#define MKT_SAMPLE_RATE_MAX 1000000

/*
 * What the user gave, every number as a double so that a value out of any
 * integer's range is refused by its rule rather than wrapped by a cast.
 * MKT_GetDefaultRequest fills the record with the shared defaults; a client
 * then replaces what its user gave. Eight doubles then six signed 32-bit
 * fields, no padding (88 bytes).
 */
typedef struct MKT_SettingsRequest {
    double sampleRate;       /* Hz: whole, 1..MKT_SAMPLE_RATE_MAX */
    double hop;              /* by hopUnit: SAMPLES whole, 1..hopMaxSamples;
                                SECONDS or MILLISECONDS above 0, at most
                                hopMaxSeconds; rounded to floor(samples +
                                0.5) at the rate (samples = seconds x rate,
                                or milliseconds x rate / 1000), which must
                                be 1 or more (MKT_GridLimits) */
    double lowest;           /* by lowestUnit: NOTE whole, 0..127; HZ finite,
                                above 0, mapped to a note 0..127 */
    double highest;          /* by highestUnit: COUNT whole, 1..128; NOTE whole,
                                or HZ mapped to a note: the grid's top note, at
                                or above the lowest. The top note must not pass
                                127, and the top bin must lie at or below half
                                the sample rate */
    double refFreq;          /* Hz of note 69, refFreqMin..refFreqMax (MKT_Limits) */
    double levelWindow;      /* by levelWindowUnit: PER_SECOND whole, 1..INT32_MAX;
                                SAMPLES whole, 0 (two periods of the pitch) up to
                                levelWindowMaxSeconds x the rate, rounded down
                                (without a rate: x MKT_SAMPLE_RATE_MAX);
                                SECONDS or MILLISECONDS 0..levelWindowMaxSeconds,
                                rounded as the hop; RECORD whole, as PER_SECOND
                                above 0, else minus SAMPLES */
    double binsPerNote;      /* whole, 1..20 */
    double voicingThreshold; /* 0..1 */
    int32_t hopUnit;         /* MKT_UNIT_SAMPLES, _SECONDS or _MILLISECONDS */
    int32_t lowestUnit;      /* MKT_UNIT_NOTE or _HZ */
    int32_t highestUnit;     /* MKT_UNIT_COUNT, _NOTE or _HZ */
    int32_t levelWindowUnit; /* MKT_UNIT_PER_SECOND, _SAMPLES, _SECONDS,
                                _MILLISECONDS or _RECORD */
    int32_t channelMode;     /* the core record's channelMode, 0..3 */
    int32_t flags;           /* MKT_SETTINGS_WITHOUT_RATE | MKT_SETTINGS_FOR_NOTES, or 0 */
} MKT_SettingsRequest;

/*
 * The resolved settings: the core record's fields (sampleCount, the
 * channel layout and the frame fields other than frameStep are the
 * caller's), the reference and the voicing threshold; on a refusal, the
 * field and the bounds. Four doubles then eight signed 32-bit fields, no
 * padding (64 bytes).
 */
typedef struct MKT_Settings {
    double refFreq;          /* the refFreq argument of MK_AnalyzeWaveDataEx */
    double voicingThreshold; /* MKT_VoicingParam.threshold */
    double least;            /* on a refusal: the bounds the value broke, */
    double most;             /* else 0 */
    int32_t sampleRate;      /* 0 with MKT_SETTINGS_WITHOUT_RATE */
    int32_t lowestNote;
    int32_t noteCount;
    int32_t binsPerNote;
    int32_t levelWindow;     /* the record's value; 0 for a length in time
                                without a rate */
    int32_t channelMode;
    int32_t frameStep;       /* the hop in samples; 0 for a hop in time
                                without a rate */
    int32_t field;           /* on a refusal: the MKT_FIELD_ refused, else 0 */
} MKT_Settings;

/* Fills *request with the shared defaults (MKT_GetDefaults: a hop in
 * seconds, the grid as a lowest note and a count, the level window per
 * second), a sampleRate of 0 (the caller gives the rate, or sets
 * MKT_SETTINGS_WITHOUT_RATE) and no flags. Returns 2 when request is
 * null, else 0. */
MKT_API int32_t MKT_CALL MKT_GetDefaultRequest(MKT_SettingsRequest *request);

/*
 * Checks *request and fills *settings. The fields are checked in the order
 * sampleRate, refFreq, lowest, highest, binsPerNote, the Nyquist rule,
 * channelMode, hop, levelWindow, voicingThreshold; the first refusal is
 * returned. Returns 0 on success; 2 when request or settings is null, a
 * unit is not one its field takes or flags holds an unknown bit (settings
 * left alone); an MKT_REFUSED_ code otherwise, with settings->field,
 * ->least and ->most set and the other fields 0.
 */
MKT_API int32_t MKT_CALL MKT_ResolveSettings(const MKT_SettingsRequest *request, MKT_Settings *settings);

/* The name of an MKT_FIELD_ as in MKT_SettingsRequest ("sampleRate", "hop",
 * "lowest", "highest", "binsPerNote", "refFreq", "levelWindow",
 * "channelMode", "voicingThreshold") or MKT_ExcerptRequest ("start",
 * "end"); "" for MKT_FIELD_NONE and unknown
 * values. The string is static. */
MKT_API const char *MKT_CALL MKT_SettingsFieldName(int32_t field);

/*
 * A time as whole sample frames at sampleRate, rounded as the hop is:
 * floor(amount x rate + 0.5) for MKT_UNIT_SECONDS, floor(amount x rate /
 * 1000 + 0.5) for MKT_UNIT_MILLISECONDS, amount itself for
 * MKT_UNIT_SAMPLES (which must be whole). Returns 2 when samples is null,
 * the unit is none of these three, sampleRate is not 1..MKT_SAMPLE_RATE_MAX,
 * amount is NaN, below 0 or (as samples) not whole, or the result is above
 * 2^53; else 0.
 */
MKT_API int32_t MKT_CALL MKT_TimeToSamples(double amount, int32_t unit, int32_t sampleRate, int64_t *samples);

/*
 * notes[i], i = 0..binCount-1: the pitch of bin firstBin + i of a spectrum
 * row of the grid, in notes (60 is C4): lowestNote + (bin - binsPerNote / 2)
 * / binsPerNote in double precision, binsPerNote / 2 rounded down, so the
 * middle bin of a note lies on it (with 3 bins per note, bins 0, 1, 2 of
 * note 60 are 59.667, 60 and 60.333). Returns 2 when notes is null while
 * binCount > 0, binsPerNote is not 1..20, firstBin or binCount < 0, or
 * firstBin + binCount passes INT32_MAX; else 0.
 */
MKT_API int32_t MKT_CALL MKT_GetBinNotes(int32_t lowestNote, int32_t binsPerNote, int32_t firstBin, int32_t binCount,
                                         double *notes);

/* ---------------------------------------------------------------------------
 * Note names: note 60 is C4, note 69 is A4. A name is a letter A..G (either
 * case), any number of '#' (up a semitone) or 'b' (down), and an octave
 * number: "C2", "F#3", "Db-1", "a4"; a plain whole number ("60", "-3", at
 * most 12 characters with its sign) is a note number.
 */
#define MKT_NOTE_NAME_CAPACITY 16  /* bytes a formatted name needs, with its NUL */
#define MKT_NOTE_CENTS 1           /* MKT_FormatNoteName: the value is in cents */

/* *note: the note number of the length bytes of text (no NUL needed).
 * Returns 2 when text (with length > 0) or note is null, length < 0, the
 * text is neither a name nor a number, or the note does not fit 32 bits;
 * else 0. */
MKT_API int32_t MKT_CALL MKT_ParseNoteName(const char *text, int32_t length, int32_t *note);

/*
 * Writes the name of value with a NUL to text: with flags 0, value is a
 * note number ("C4", "F#2", "C-1": sharps, the octave after the letter);
 * with MKT_NOTE_CENTS, a cent value as the nearest note (halves up) and the
 * offset from it, -50..+49 ("A4+03" for 6903, "A4-03" for 6897, "A#4-50"
 * for 6950). Returns 2 when text is null, capacity < MKT_NOTE_NAME_CAPACITY
 * or flags is neither, else 0.
 */
MKT_API int32_t MKT_CALL MKT_FormatNoteName(int32_t value, int32_t flags, char *text, int32_t capacity);

/* ---------------------------------------------------------------------------
 * Channel names: the words a user gives for the core record's channelMode,
 * how two channels are folded to the one analysed: "mix" (0, the average),
 * "side" (1, half of left minus right), "left" (2), "right" (3); lower case.
 */

/* *mode: the channelMode of the length bytes of text (no NUL needed).
 * Returns 2 when text (with length > 0) or mode is null, length < 0 or the
 * text is none of the words; else 0. */
MKT_API int32_t MKT_CALL MKT_ParseChannelName(const char *text, int32_t length, int32_t *mode);

/* The word of a channelMode 0..3; "" for other values (a client lists the
 * words by asking from 0 until ""). The string is static. */
MKT_API const char *MKT_CALL MKT_ChannelName(int32_t mode);

/* ---------------------------------------------------------------------------
 * Voicing: for every analysis frame, a confidence in 0..1 that the frame
 * holds a pitched tone, and the decision voiced (1) or not (0).
 *
 * The rule reads the core's per-frame level, harmonic and pitch outputs of
 * a run of frames with a constant step (one MK_AnalyzeWaveDataEx call, or
 * the concatenation of several over consecutive frames) and nothing else;
 * docs/voicing.md describes it. Each frame's results depend only on the
 * frames within a bounded reach around it (a few seconds, see
 * MKT_GetVoicingContext), never on a statistic of the whole run, and frames
 * beyond the ends of the given arrays count as absent. So a caller that
 * analyses a long sound in chunks gets exactly the results of one pass by
 * handing each range of frames together with framesBefore frames before it
 * and framesAfter frames after it (or up to the run's ends, when nearer).
 */
typedef struct MKT_VoicingParam {
    int32_t sampleRate;   /* Hz of the analysed sound; must be > 0 */
    int32_t frameStep;    /* sample frames between frame centres; must be > 0
                             (the note tracker also needs a step of 1 ms or
                             more: MKT_NoteParam) */
    double threshold;     /* voiced where the smoothed confidence is at or
                             above this; must be 0..1 (NaN is refused);
                             MKT_GetDefaults gives the default */
} MKT_VoicingParam;

/*
 * Frames of context a range needs on each side: results for frames
 * [first, first + n) of a run equal those of the whole run when the arrays
 * handed to MKT_ComputeVoicing reach *framesBefore frames before first and
 * *framesAfter frames after first + n - 1 (or the run's ends, when nearer).
 * *framesBefore also holds the melody rule's reach (MKT_GetMelodyContext):
 * the clients hand in the melody's pitch (MKT_ComputeMelodyPitch) computed
 * over the same arrays, which that context makes exact where it is read.
 * Either output may be null. Returns 2 when param is null or sampleRate or
 * frameStep is not > 0, else 0.
 */
MKT_API int32_t MKT_CALL MKT_GetVoicingContext(const MKT_VoicingParam *param, int32_t *framesBefore,
                                               int32_t *framesAfter);

/*
 * Voicing of frames [firstFrame, firstFrame + outCount) of the arrays
 * level, harmonic and pitch, which hold frameCount consecutive frames of
 * the core's outputs (level and harmonic 0..65535; other values are
 * clamped to that range; pitch in cents, any value).
 *
 * Outputs (each may be null when not wanted), outCount entries each:
 *   confidence  0..1, rising with how sure the rule is that the frame is
 *               voiced (before the smoothing over time)
 *   voiced      1 for a voiced frame, 0 otherwise: the confidence against
 *               param->threshold, then smoothed over time (short gaps
 *               filled, very short voiced runs removed; docs/voicing.md)
 *
 * Returns 2 when param is null, level, harmonic or pitch is null while
 * frameCount > 0 (empty arrays may be null), frameCount < 0,
 * firstFrame < 0, outCount < 0, firstFrame + outCount > frameCount, or a
 * field of param fails its check. Returns 1 when a working buffer cannot
 * be allocated. outCount 0 succeeds and writes nothing.
 */
MKT_API int32_t MKT_CALL MKT_ComputeVoicing(const int32_t *level, const int32_t *harmonic, const int32_t *pitch,
                                            int32_t frameCount, int32_t firstFrame, int32_t outCount,
                                            const MKT_VoicingParam *param, double *confidence,
                                            uint8_t *voiced);

/*
 * The live rule: the same cues and smoothing, with the loudest and quietest
 * levels read over the 6 s up to a frame instead of the 3 s on both sides,
 * and the smoothing looking ahead only as far as a voiced run needs to
 * reach the shortest run: a frame's results read the frames before it and
 * a short, fixed look-ahead (*framesAfter: 7 frames, 70 ms, at a 10 ms
 * hop; at most 100 ms, or one frame at hops longer than that). For
 * tuners and live displays: a frame is decided as soon as that look-ahead
 * has been analysed (docs/voicing.md, "Live"). The arguments, results and
 * the context rule are those of MKT_GetVoicingContext and
 * MKT_ComputeVoicing.
 */
MKT_API int32_t MKT_CALL MKT_GetLiveVoicingContext(const MKT_VoicingParam *param, int32_t *framesBefore,
                                                   int32_t *framesAfter);
MKT_API int32_t MKT_CALL MKT_ComputeLiveVoicing(const int32_t *level, const int32_t *harmonic, const int32_t *pitch,
                                                int32_t frameCount, int32_t firstFrame, int32_t outCount,
                                                const MKT_VoicingParam *param, double *confidence,
                                                uint8_t *voiced);

/* ---------------------------------------------------------------------------
 * Notes: the frames of a run, in order, turned into a list of notes with
 * onset, offset, MIDI note, the note's own pitch in cents and a velocity.
 *
 * A note tracker reads, frame by frame, the voicing decision
 * (MKT_ComputeVoicing), the core's pitch and level and the spectrum row of
 * the frame, and writes each note once it is final. It keeps a bounded
 * state (a ring of the last frames and one cent histogram, allocated when
 * it is created), so a caller that analyses a long sound in chunks and
 * pushes the frames of every chunk in order gets exactly the notes of one
 * pass, however the frames are split into pushes. docs/notes.md describes
 * the rule and its parameters.
 *
 * The tracker is the caller's: create it, push frames, finish, destroy.
 * One tracker must not be used by two threads at once; separate trackers
 * are independent.
 */
typedef struct MKT_NoteParam {
    int32_t sampleRate;   /* Hz of the analysed sound; must be > 0 */
    int32_t frameStep;    /* sample frames between frame centres; must be > 0
                             and at least sampleRate / 1000 (rounded down):
                             a step of 1 ms or more, so the tracker's memory
                             stays bounded */
    int32_t lowestNote;   /* the spectrum rows' grid: first note, -256..256 */
    int32_t noteCount;    /* semitone notes per row, 1..1024 */
    int32_t binsPerNote;  /* bins per note, 1..20 */
    int32_t reserved;     /* ignored; set to 0 */
    double firstSeconds;  /* time of frame 0's centre in seconds; finite */
} MKT_NoteParam;

typedef struct MKT_Note {
    double onsetSeconds;   /* firstSeconds + onsetFrame x frameStep / sampleRate */
    double offsetSeconds;  /* the same for offsetFrame; always after the onset */
    int64_t onsetFrame;    /* first frame of the note */
    int64_t offsetFrame;   /* the frame after its last one */
    int32_t note;          /* MIDI note number: cent / 100 rounded, halves up */
    int32_t cent;          /* the note's own pitch: the lower median of its
                              frames' cents (6900 = A4 at the reference) */
    int32_t velocity;      /* 1..127 from the note's loudest level */
    int32_t reserved;      /* 0 */
} MKT_Note;

typedef struct MKT_NoteTracker MKT_NoteTracker;

/*
 * Creates a tracker for frames with the settings of *param (copied), at
 * frame 0, in *tracker. Returns 2 when param or tracker is null or a field
 * fails its check (then *tracker is left alone), 1 when its memory cannot
 * be allocated (*tracker set to null), else 0.
 */
MKT_API int32_t MKT_CALL MKT_CreateNoteTracker(const MKT_NoteParam *param, MKT_NoteTracker **tracker);

/* Releases a tracker; null is allowed. */
MKT_API void MKT_CALL MKT_DestroyNoteTracker(MKT_NoteTracker *tracker);

/*
 * Pushes the next frameCount frames: voiced (0 or other), pitch (cents),
 * level (0..65535, other values clamped) one entry per frame, spectrum
 * frameCount rows of noteCount x binsPerNote values (null: the onsets at a
 * pitch change are not moved back). Writes the notes that became final, in
 * time order, to notes and their number to *written; at most
 * frameCount + 2 notes, so notes needs room for that many (capacity).
 * Returns 2 when tracker, written or (for frameCount > 0) voiced, pitch,
 * level or notes is null, frameCount < 0 or capacity < frameCount + 2;
 * then nothing is read or written. Else 0.
 */
MKT_API int32_t MKT_CALL MKT_PushNoteFrames(MKT_NoteTracker *tracker, const uint8_t *voiced, const int32_t *pitch,
                                            const int32_t *level, const uint16_t *spectrum, int32_t frameCount,
                                            MKT_Note *notes, int32_t capacity, int32_t *written);

/*
 * The note open after the newest frame pushed, as soon as it counts as a
 * note (its onset placed, enough frames near its pitch): *open = 1 and
 * *note filled, its onset final (if the note is handed out, by a later push
 * or the finish, it has this onset), its pitch and velocity so far and
 * offsetFrame the frame after the newest one; else *open = 0 and *note left
 * alone. For live displays: the onset of a note about 80 ms after it, long
 * before the note ends. The note may still change its pitch (a short
 * segment of a new pitch joins it) or be dropped (when most of its frames
 * turn away from its pitch). Returns 2 when tracker, note or open is null,
 * else 0.
 */
MKT_API int32_t MKT_CALL MKT_GetOpenNote(const MKT_NoteTracker *tracker, MKT_Note *note, int32_t *open);

/*
 * Ends the run: writes the notes still open (at most 2, so capacity >= 2)
 * and returns the tracker to frame 0 for a new run. Returns 2 when
 * tracker, notes or written is null or capacity < 2, else 0.
 */
MKT_API int32_t MKT_CALL MKT_FinishNotes(MKT_NoteTracker *tracker, MKT_Note *notes, int32_t capacity,
                                         int32_t *written);

/* ---------------------------------------------------------------------------
 * The melody's pitch: the core's pitch, moved back up where a louder
 * accompaniment took it. A bass whose second, third or fourth harmonic is
 * the melody's fundamental can win the core's note estimate for a few
 * frames: its pitch then lies an octave, a twelfth or two octaves below the
 * melody's. Where the core held a pitch over the 30 ms before such a drop
 * (at most 500 ms before), and the frame's spectrum row still shows that
 * pitch held at its level and louder than the bass's fundamental, the
 * frame's pitch is its own plus 1200, 1902 or 2400 cents (unless the held
 * pitch itself came up by that interval at an onset: a plucked note's
 * attack); elsewhere it is the core's own. docs/voicing.md ("The melody's
 * pitch") gives the rule.
 *
 * The clients take this pitch as the track's: the voicing reads it, and the
 * tool's cent, freq_hz and note columns, the notes, Python's pitch_cents,
 * JavaScript's cents, the page and the Vamp plugin show it; the core's own
 * pitch stays beside it (Python's core_cents, JavaScript's coreCents) or
 * on request (morvik pitch --core-pitch, a stream without
 * MKT_STREAM_MELODY: the track without the rule).
 *
 * param: the grid of the spectrum rows and the frame step, as for the note
 * tracker (sampleRate, frameStep > 0; lowestNote, noteCount, binsPerNote
 * as there; firstSeconds and reserved are not read).
 */

/*
 * Frames of context: results for frames [first, first + n) equal those of
 * the whole run when the arrays reach *framesBefore frames before first
 * (or the run's start); the rule reads no frame after the one it decides
 * (*framesAfter = 0), so the live rule and a stream use it as it is.
 * Either output may be null. Returns 2 when param is null or a field it
 * reads fails its check, else 0.
 */
MKT_API int32_t MKT_CALL MKT_GetMelodyContext(const MKT_NoteParam *param, int32_t *framesBefore,
                                              int32_t *framesAfter);

/*
 * The melody pitch (cents) of frames [firstFrame, firstFrame + outCount) of
 * pitch (frameCount frames of the core's pitch) and spectrum (frameCount
 * rows of noteCount x binsPerNote values) into melodyPitch (outCount
 * entries). Returns 2 when param fails its check, pitch or spectrum is null
 * while frameCount > 0, melodyPitch is null while outCount > 0,
 * frameCount < 0, firstFrame < 0, outCount < 0 or firstFrame + outCount >
 * frameCount; 1 when a working buffer cannot be allocated; else 0.
 */
MKT_API int32_t MKT_CALL MKT_ComputeMelodyPitch(const int32_t *pitch, const uint16_t *spectrum, int32_t frameCount,
                                                int32_t firstFrame, int32_t outCount, const MKT_NoteParam *param,
                                                int32_t *melodyPitch);

/* ---------------------------------------------------------------------------
 * Samples: float samples (full scale +-1.0) as the core's 16-bit samples.
 * The tool converts decoded float files and the Python module float arrays
 * with these, so both give the same samples:
 *
 *   s = floor(x * 32767 + 0.5), in double precision, clipped to
 *       -32768..32767; NaN becomes -32768.
 *
 * So +1.0 is 32767, -1.0 is -32767, and halves round up (toward +inf).
 * in and out are count values each and may not overlap; with count 0 both
 * may be null. Returns 2 when count < 0 or a needed pointer is null, else 0.
 */
MKT_API int32_t MKT_CALL MKT_ConvertFloatSamples(const float *in, int64_t count, int16_t *out);
MKT_API int32_t MKT_CALL MKT_ConvertDoubleSamples(const double *in, int64_t count, int16_t *out);

/*
 * The same conversions (the same values in out, the same checks and
 * results), and *nonFinite: how many of the count values were NaN (each
 * read as -32768, full scale) or infinite (clipped to -32768 or 32767), so
 * that a caller can warn that the samples hold them. nonFinite may be
 * null; it is written only on success.
 */
MKT_API int32_t MKT_CALL MKT_ConvertFloatSamplesCounted(const float *in, int64_t count, int16_t *out,
                                                        int64_t *nonFinite);
MKT_API int32_t MKT_CALL MKT_ConvertDoubleSamplesCounted(const double *in, int64_t count, int16_t *out,
                                                         int64_t *nonFinite);

/*
 * More than two channels as the one the analysis reads (the core takes one
 * or two): channelMode 2 (left) the first channel, 3 (right) the second,
 * each in its own format; 0 (mix) the average of all channels as 16-bit
 * samples (8-bit ones read as (x - 128) x 256), truncated toward zero.
 * in: frames x channels interleaved samples of bitsPerSample 8 (unsigned,
 * as the core takes them) or 16 (little-endian); out: frames samples,
 * 16-bit for the mix, else in the input's format. The tool folds such files and the Python
 * module and the JavaScript package such arrays with this. Returns 2 when
 * frames < 0, channels < 3 or frames x channels passes 2^62, bitsPerSample
 * is neither, channelMode is 1 (side: a file of more than two channels has
 * none) or not 0..3, or in or out is null while frames > 0; else 0.
 */
MKT_API int32_t MKT_CALL MKT_FoldChannels(const void *in, int32_t bitsPerSample, int64_t frames, int32_t channels,
                                          int32_t channelMode, void *out);

/* ---------------------------------------------------------------------------
 * Chunks: a long sound analysed as several core calls over parts of it,
 * with the results of one call over the whole sound. A chunk is a range of
 * consecutive frames of a run and the range of sample frames its call
 * reads: far enough around its frames for every window the analysis uses,
 * starting on a multiple of 128 samples (the coarsest level of the signal
 * pyramid), and extended to the sound's start or end wherever it would
 * reach them, so that the clamps at the ends act on the same samples.
 *
 * Five 64-bit fields, a double and four 32-bit fields, no padding (64 bytes).
 */
typedef struct MKT_ChunkParam {
    int64_t firstCentre;   /* sample frame at the centre of frame 0 of the run;
                              0..2^61 */
    int64_t frameStep;     /* sample frames between frame centres; 1..INT32_MAX */
    int64_t frameCount;    /* frames in the run; > 0, with
                              frameCount * frameStep <= 2^61 */
    int64_t totalSamples;  /* sample frames of the whole sound; > 0 */
    int64_t reserved64;    /* 0 */
    double refFreq;        /* Hz of note 69, as in the core call; finite, > 0 */
    int32_t sampleRate;    /* Hz; > 0 */
    int32_t lowestNote;    /* as in the core record */
    int32_t levelWindow;   /* as in the core record */
    int32_t reserved;      /* 0 */
} MKT_ChunkParam;

/* One chunk: the core call for frames [firstFrame, firstFrame + frameCount)
 * reads sample frames [bufferStart, bufferEnd) of the sound, with
 * sampleCount = bufferEnd - bufferStart and frameStart = centreInBuffer.
 * Three 64-bit fields (24 bytes). */
typedef struct MKT_Chunk {
    int64_t bufferStart;
    int64_t bufferEnd;
    int64_t centreInBuffer;
} MKT_Chunk;

/*
 * *margin: the sample frames a chunk's buffer reaches beyond its outer
 * frame centres (before the alignment of its start and the extension to
 * the sound's ends); an upper bound of how far the analysis of a frame
 * reads, from the core's own constants. Returns 2 when param or margin is
 * null or a field of param fails its check, else 0.
 */
MKT_API int32_t MKT_CALL MKT_GetChunkMargin(const MKT_ChunkParam *param, int64_t *margin);

/*
 * *chunk: the buffer of frames [firstFrame, firstFrame + frameCount) of the
 * run. Returns 2 when param or chunk is null, a field of param fails its
 * check, firstFrame < 0, frameCount < 1, the frames pass the run's end or
 * the last of them is centred at or after totalSamples; else 0. The buffer may exceed what one core call takes (INT32_MAX sample
 * frames) for very long windows on very long sounds: callers check.
 */
MKT_API int32_t MKT_CALL MKT_PlanChunk(const MKT_ChunkParam *param, int64_t firstFrame, int64_t frameCount,
                                       MKT_Chunk *chunk);

/*
 * *chunkFrames: the frames per chunk of the run of *param, whose spectrum
 * rows hold rowValues values each (noteCount x binsPerNote), analysed by
 * up to `workers` core calls at once. requested > 0 is the caller's own
 * choice; 0 chooses: about two seconds of frames, up to five on a run long
 * enough for eight chunks per worker while a chunk's rows stay within 2^19
 * values, and never more than 2^22 values of rows. Either way at most
 * INT32_MAX / rowValues (one core call's spectrum) and at most the run's
 * frames, at least 1. Returns 2 when param or chunkFrames is null, a field
 * of param fails its check, rowValues < 1, workers < 1 or requested < 0;
 * else 0. (A chunk's buffer may still exceed what one core call takes on
 * very long windows: MKT_PlanChunk.)
 */
MKT_API int32_t MKT_CALL MKT_ChooseChunkFrames(const MKT_ChunkParam *param, int32_t rowValues, int32_t workers,
                                               int64_t requested, int64_t *chunkFrames);

/* ---------------------------------------------------------------------------
 * Excerpts: the frames of a sound between a start and an end a user gives
 * (the tool's --start/--end, analyze_file's start=/end=), on the grid of
 * the whole sound (centres on multiples of the hop), so that every row of
 * an excerpt equals that row of the whole sound, and the frames to analyse
 * for them: with the voicing, the context it reads on each side
 * (MKT_GetVoicingContext), within the whole sound's frames.
 *
 * Refusals of MKT_PlanExcerpt beside those of MKT_ResolveSettings (16..19
 * for a time that is NaN, a fraction of a sample, below 0 or above the
 * limit), with the field in MKT_Excerpt.field and bounds in .least, .most:
 */
#define MKT_REFUSED_NOT_AFTER_START 25  /* the end is at or before the start (or at 0);
                                           least: the start in the end's unit (0 when
                                           the units compare only at a rate) */
#define MKT_REFUSED_NOT_BEFORE_END 26   /* the start is at or after the sound's end;
                                           most: the sound's length in the start's unit */
#define MKT_REFUSED_NO_FRAME 27         /* no frame centre lies from the start up to
                                           before the end (field: the end); least: the
                                           first centre at or after the start, most:
                                           the sound's length, both in the end's unit */

/* The fields of MKT_ExcerptRequest a refusal names (MKT_SettingsFieldName
 * gives "start" and "end"). */
#define MKT_FIELD_START 10
#define MKT_FIELD_END 11

/* Request flags. */
#define MKT_EXCERPT_END 1           /* end is given (else the excerpt runs to the sound's end) */
#define MKT_EXCERPT_VOICING 2       /* the frames to analyse include the voicing context */
#define MKT_EXCERPT_LIVE 4          /* the live rule's context (MKT_GetLiveVoicingContext);
                                       with MKT_EXCERPT_VOICING */
#define MKT_EXCERPT_WITHOUT_SOUND 8 /* the sound is not open yet: check start and end
                                       alone (sampleRate, frameStep, totalSamples and
                                       the reach fields are not read) */

/*
 * Run limits: how far into a sound a time may point, how many threads a
 * client runs its calls on, and the ranges of a stream's blocks. A double
 * and four int32 fields (24 bytes).
 */
typedef struct MKT_RunLimits {
    double timeMaxSeconds;    /* the latest start or end: 1e9 s (as samples:
                                 that many seconds at the rate; without one,
                                 at MKT_SAMPLE_RATE_MAX) */
    int32_t threadsMax;       /* the most threads (--threads, threads=,
                                 workers=): 1024; at least 1 */
    int32_t batchFramesMax;   /* the largest MKT_StreamParam.batchFrames: 4096 */
    int32_t blockChannelsMax; /* the most channels of the interleaved blocks
                                 a client folds for a stream (the stream takes
                                 one or two): 64 */
    int32_t reserved;         /* 0 */
} MKT_RunLimits;

/* Fills *limits. Returns 2 when limits is null, else 0. */
MKT_API int32_t MKT_CALL MKT_GetRunLimits(MKT_RunLimits *limits);

/*
 * What the user gave and the sound it applies to. Three doubles, an int64
 * and eight int32 fields, no padding (64 bytes).
 */
typedef struct MKT_ExcerptRequest {
    double start;          /* by startUnit: SAMPLES whole, SECONDS or MILLISECONDS
                              rounded as the hop (MKT_TimeToSamples); 0 up to
                              timeMaxSeconds (MKT_RunLimits) */
    double end;            /* with MKT_EXCERPT_END: by endUnit, as start; the
                              excerpt stops before it (or at the sound's end) */
    double refFreq;        /* the resolved settings' refFreq (the reach of a frame) */
    int64_t totalSamples;  /* sample frames of the sound; 1..2^53 */
    int32_t sampleRate;    /* Hz; 1..MKT_SAMPLE_RATE_MAX */
    int32_t frameStep;     /* the resolved hop in sample frames; > 0 */
    int32_t lowestNote;    /* the resolved settings' lowestNote */
    int32_t levelWindow;   /* the resolved settings' levelWindow (the core record's) */
    int32_t startUnit;     /* MKT_UNIT_SAMPLES, _SECONDS or _MILLISECONDS */
    int32_t endUnit;       /* the same, read with MKT_EXCERPT_END */
    int32_t flags;         /* MKT_EXCERPT_ bits, or 0 */
    int32_t reserved;      /* 0 */
} MKT_ExcerptRequest;

/*
 * The plan: the excerpt's frames (the rows a client writes), the frames to
 * analyse for them (run, with keepFirst: the index of the excerpt's first
 * frame among run's frames) and the sample frames the analysis of run
 * reads. run is ready for MKT_ChooseChunkFrames and MKT_PlanChunk.
 * MKT_ChunkParam, six int64 fields, two doubles and two int32 fields, no
 * padding (136 bytes).
 */
typedef struct MKT_Excerpt {
    MKT_ChunkParam run;    /* the frames to analyse: the excerpt's, with the
                              voicing context when asked, on the same grid */
    int64_t firstCentre;   /* sample frame of the excerpt's first centre: the
                              first multiple of frameStep at or after the start */
    int64_t frameCount;    /* the excerpt's frames: every centre before endSample */
    int64_t endSample;     /* the end as a sample frame, at most totalSamples */
    int64_t keepFirst;     /* run's frames [keepFirst, keepFirst + frameCount)
                              are the excerpt's */
    int64_t readStart;     /* run's analysis reads sample frames */
    int64_t readEnd;       /* [readStart, readEnd) (MKT_PlanChunk of all of run) */
    double least;          /* on a refusal: the bounds (see each code), */
    double most;           /* else 0 */
    int32_t field;         /* on a refusal: MKT_FIELD_START or _END, else 0 */
    int32_t reserved;      /* 0 */
} MKT_Excerpt;

/*
 * Checks *request and fills *excerpt: start, then end (its range, then that
 * it lies after the start), then against the sound: the start before its
 * end, a frame centre in the excerpt. With MKT_EXCERPT_WITHOUT_SOUND only
 * the times themselves, and the end against the start where both are in
 * samples or both in time; excerpt->run and the frames stay 0. Returns 0 on
 * success; 2 when request or excerpt is null, a unit or flag is unknown,
 * reserved is not 0, or (with a sound) sampleRate, frameStep, totalSamples
 * or the reach fields fail their checks (excerpt left alone); an
 * MKT_REFUSED_ code otherwise, with excerpt->field, ->least and ->most set
 * and the other fields 0.
 */
MKT_API int32_t MKT_CALL MKT_PlanExcerpt(const MKT_ExcerptRequest *request, MKT_Excerpt *excerpt);

/* ---------------------------------------------------------------------------
 * Streams: a sound analysed block by block as it arrives (live input, a
 * host's audio callback), each frame handed back as soon as every sample
 * its analysis reads has been fed. The values are exactly those of one
 * MK_AnalyzeWaveDataEx call over the whole sound (and one MKT_ComputeVoicing
 * over all its frames): the stream keeps the samples a frame reads in its
 * own buffer, starting on a multiple of 128 samples as a chunk does (see
 * Chunks), and calls the core on it.
 *
 * A frame is final once the stream has read MKT_GetStreamLatency samples
 * past its centre: the chunk margin (the reach of a frame's windows) plus,
 * with voicing, the voicing context after it (MKT_GetVoicingContext frames
 * of frameStep; with MKT_STREAM_LIVE the live rule's look-ahead, a tenth
 * of a second, and the live rule's values). The core runs its fast path on
 * blocks of eight frames:
 * on small blocks, batchFrames of 8 or more trades a little latency for
 * several times the throughput (docs/streaming.md). Memory is bounded by these reaches, not by the length of
 * the stream; the stream allocates all of it when it is created (the core
 * calls take their own working buffers, as every core call does).
 *
 * The stream is the caller's: create it, feed blocks, finish, destroy. One
 * stream takes one call at a time: a feed, flush, finish or capacity query
 * that starts while another of these runs on the same stream returns
 * MKT_ERR_BUSY (3) at once and touches nothing, so a caller that races two
 * threads on one stream gets a refusal, never corrupted memory. Destroying
 * a stream while a call on it runs is the caller's error (it cannot be
 * refused): wait for the call to return first. Separate streams are
 * independent.
 */
#define MKT_STREAM_SPECTRUM 1  /* hand back spectrum rows */
#define MKT_STREAM_VOICING 2   /* hand back voicing and confidence (frames final after the voicing context) */
#define MKT_STREAM_LIVE 4      /* hand back voicing and confidence of the live rule (MKT_ComputeLiveVoicing):
                                  frames final after its look-ahead; implies MKT_STREAM_VOICING */
#define MKT_STREAM_MELODY 8    /* pitch holds the melody's pitch (MKT_ComputeMelodyPitch) instead of the
                                  core's, and the voicing reads it; no later than without it (the rule
                                  reads no frame after) */

/* The record of the whole sound, as for MK_AnalyzeWaveDataEx, and the
 * stream's own choices. Two 64-bit fields, two doubles and twelve 32-bit
 * fields, no padding (80 bytes). */
typedef struct MKT_StreamParam {
    int64_t firstCentre;     /* sample frame at the centre of frame 0; INT32_MIN..INT32_MAX
                                (frames before the first sample are allowed) */
    int64_t frameCount;      /* 0: every frame whose centre lies before the end of the
                                sound; > 0: exactly this many frames (also after the
                                end); at most INT32_MAX */
    double refFreq;          /* Hz of note 69; finite, > 0 */
    double voicingThreshold; /* as MKT_VoicingParam.threshold; 0..1 (with MKT_STREAM_VOICING or
                                MKT_STREAM_LIVE) */
    int32_t sampleRate;      /* as in the core record; 1..1000000 (1 MHz) */
    int32_t bitsPerSample;   /* 8 or 16 */
    int32_t channels;        /* 1 or 2 (interleaved, left first) */
    int32_t channelMode;     /* as in the core record */
    int32_t lowestNote;      /* as in the core record, -256..256 */
    int32_t noteCount;       /* 1..1024 */
    int32_t binsPerNote;     /* 1..20 */
    int32_t levelWindow;     /* as in the core record */
    int32_t frameStep;       /* sample frames between frame centres; > 0 */
    int32_t flags;           /* MKT_STREAM_SPECTRUM | MKT_STREAM_VOICING | MKT_STREAM_LIVE |
                                MKT_STREAM_MELODY, or 0 */
    int32_t batchFrames;     /* 0 or 1: the core runs on every feed that completes a
                                frame (the least latency); n > 1: it waits until n
                                frames are final (up to n - 1 frame steps more
                                latency, fewer core calls on small blocks), or
                                until MKT_FlushStream; 0..4096 (MKT_RunLimits) */
    int32_t reserved;        /* must be 0 */
} MKT_StreamParam;

/* Where a feed or finish hands back its frames: arrays of capacity
 * entries each (spectrum: capacity rows of noteCount x binsPerNote), each
 * may be null when not wanted. The stream writes firstFrame (the index of
 * the first frame handed back) and written (how many, in frame order). */
typedef struct MKT_StreamFrames {
    uint16_t *spectrum;    /* only with MKT_STREAM_SPECTRUM */
    int32_t *pitch;
    int32_t *level;
    int32_t *harmonic;
    double *confidence;    /* only with MKT_STREAM_VOICING or MKT_STREAM_LIVE */
    uint8_t *voiced;       /* only with MKT_STREAM_VOICING or MKT_STREAM_LIVE */
    int64_t firstFrame;
    int32_t capacity;
    int32_t written;
} MKT_StreamFrames;

typedef struct MKT_Stream MKT_Stream;

/*
 * *latency: sample frames a frame's centre must be followed by before it is
 * handed back: the chunk margin plus one sample, with MKT_STREAM_VOICING
 * the voicing context after it times frameStep (with MKT_STREAM_LIVE the
 * live rule's framesAfter of MKT_GetLiveVoicingContext instead), and with
 * batchFrames n > 1
 * another (n - 1) x frameStep. A frame is handed back by the feed that
 * reads the sample at centre + latency - 1 (or by the finish), or sooner by
 * a flush once its reach and the voicing after it have been read (the
 * latency with batchFrames 0); a frame centred before the first sample
 * counts from sample 0.
 * Returns 2 when param or latency is null or a field fails its check, else 0.
 */
MKT_API int32_t MKT_CALL MKT_GetStreamLatency(const MKT_StreamParam *param, int64_t *latency);

/*
 * Creates a stream for the settings of *param (copied) in *stream, with
 * every buffer it uses. Returns 2 when param or stream is null or a field
 * fails its check, reserved included (*stream left alone), 1 when its
 * memory cannot be allocated or its sample buffer (about twice the chunk
 * margin) would exceed what one core call takes (*stream set to null),
 * else 0. With
 * frameCount > 0 the last frame's centre must not pass INT32_MAX (2).
 */
MKT_API int32_t MKT_CALL MKT_CreateStream(const MKT_StreamParam *param, MKT_Stream **stream);

/* Releases a stream; null is allowed. */
MKT_API void MKT_CALL MKT_DestroyStream(MKT_Stream *stream);

/*
 * *frames: the most frames the next feed of sampleFrames sample frames can
 * hand back (the capacity it needs; with sampleFrames 0, what a flush can
 * hand back now), or, with sampleFrames < 0, the most
 * frames one finish call hands back before it is complete. Returns 2 when
 * stream or frames is null, 3 while another call on the stream runs, else 0.
 */
MKT_API int32_t MKT_CALL MKT_GetStreamCapacity(const MKT_Stream *stream, int64_t sampleFrames, int64_t *frames);

/*
 * Reads the next sampleFrames sample frames (interleaved, in the record's
 * format) and hands back every frame that became final, in order.
 * Returns 2 when stream or out is null, samples is null while
 * sampleFrames > 0, sampleFrames < 0, the stream is finished, or
 * out->capacity is below MKT_GetStreamCapacity(sampleFrames); then
 * nothing is read or written. Returns 3, reading and writing nothing,
 * while another call on the stream runs. Returns 1 when a core call found
 * no memory for its working buffers: the frames before it are handed back
 * (written) and the stream takes no more samples.
 */
MKT_API int32_t MKT_CALL MKT_FeedStream(MKT_Stream *stream, const void *samples, int64_t sampleFrames,
                                        MKT_StreamFrames *out);

/*
 * Hands back at once every frame that is final but waits for its batch to
 * fill (batchFrames > 1): the core runs on the frames whose reach has been
 * read, and the frames whose voicing context has been read too come back,
 * in order, with the values they would have had later (the same for any
 * mix of feeds and flushes). A caller that reads its input in large pieces
 * when it comes fast and flushes whenever no more is ready at once gets the
 * throughput of large batches and the latency of batchFrames 0. With
 * batchFrames 0 or 1 it finds nothing waiting (written 0). Returns 2 when
 * stream or out is null, the stream is finished, or out->capacity is below
 * MKT_GetStreamCapacity(0); 1 and 3 as MKT_FeedStream.
 */
MKT_API int32_t MKT_CALL MKT_FlushStream(MKT_Stream *stream, MKT_StreamFrames *out);

/*
 * The end of the sound: hands back the frames still open, in order, at most
 * out->capacity at a time; call again while written == capacity (fewer
 * means the run is complete; later calls write 0 frames). Returns 2 when
 * stream or out is null or out->capacity < 1, or (the core refuses an empty
 * buffer) frames are left for a sound of no samples. Returns 1 and 3 as
 * MKT_FeedStream.
 */
MKT_API int32_t MKT_CALL MKT_FinishStream(MKT_Stream *stream, MKT_StreamFrames *out);

#ifdef __cplusplus
}
#endif

/* Hosts read the records by offset: pin the layout. */
#if defined(__cplusplus) && __cplusplus >= 201103L
#  include <cstddef>
static_assert(sizeof(MKT_Defaults) == 48, "MKT_Defaults must be 3 doubles and 6 int32 fields");
static_assert(offsetof(MKT_Defaults, lowestNote) == 24, "MKT_Defaults field offsets");
static_assert(sizeof(MKT_Limits) == 24, "MKT_Limits must be 3 doubles");
static_assert(sizeof(MKT_GridLimits) == 32 && offsetof(MKT_GridLimits, lowestNoteMin) == 16,
              "MKT_GridLimits must be 2 doubles and 4 int32 fields");
static_assert(sizeof(MKT_SettingsRequest) == 88 && offsetof(MKT_SettingsRequest, hopUnit) == 64,
              "MKT_SettingsRequest must be 8 doubles and 6 int32 fields");
static_assert(sizeof(MKT_Settings) == 64 && offsetof(MKT_Settings, sampleRate) == 32,
              "MKT_Settings must be 4 doubles and 8 int32 fields");
static_assert(sizeof(MKT_VoicingParam) == 16, "MKT_VoicingParam must be 2 int32 fields and a double");
static_assert(offsetof(MKT_VoicingParam, threshold) == 8, "MKT_VoicingParam field offsets");
static_assert(sizeof(MKT_NoteParam) == 32 && offsetof(MKT_NoteParam, firstSeconds) == 24, "MKT_NoteParam layout");
static_assert(sizeof(MKT_Note) == 48 && offsetof(MKT_Note, note) == 32, "MKT_Note layout");
static_assert(sizeof(MKT_ChunkParam) == 64, "MKT_ChunkParam must be 5 int64 fields, a double and 4 int32 fields");
static_assert(offsetof(MKT_ChunkParam, refFreq) == 40 && offsetof(MKT_ChunkParam, sampleRate) == 48,
              "MKT_ChunkParam field offsets");
static_assert(sizeof(MKT_Chunk) == 24, "MKT_Chunk must be 3 int64 fields");
static_assert(sizeof(MKT_RunLimits) == 24, "MKT_RunLimits must be a double and 4 int32 fields");
static_assert(sizeof(MKT_ExcerptRequest) == 64 && offsetof(MKT_ExcerptRequest, sampleRate) == 32,
              "MKT_ExcerptRequest must be 3 doubles, an int64 and 8 int32 fields");
static_assert(sizeof(MKT_Excerpt) == 136 && offsetof(MKT_Excerpt, least) == 112,
              "MKT_Excerpt must be MKT_ChunkParam, 6 int64 fields, 2 doubles and 2 int32 fields");
static_assert(sizeof(MKT_StreamParam) == 80 && offsetof(MKT_StreamParam, sampleRate) == 32,
              "MKT_StreamParam must be 2 int64 fields, 2 doubles and 12 int32 fields");
static_assert(sizeof(MKT_StreamFrames) == 6 * sizeof(void *) + 16, "MKT_StreamFrames layout");
#else
typedef char mkt_check_defaults_size[(sizeof(MKT_Defaults) == 48) ? 1 : -1];
typedef char mkt_check_limits_size[(sizeof(MKT_Limits) == 24) ? 1 : -1];
typedef char mkt_check_grid_limits_size[(sizeof(MKT_GridLimits) == 32) ? 1 : -1];
typedef char mkt_check_settings_request_size[(sizeof(MKT_SettingsRequest) == 88) ? 1 : -1];
typedef char mkt_check_settings_size[(sizeof(MKT_Settings) == 64) ? 1 : -1];
typedef char mkt_check_voicing_param_size[(sizeof(MKT_VoicingParam) == 16) ? 1 : -1];
typedef char mkt_check_note_param_size[(sizeof(MKT_NoteParam) == 32) ? 1 : -1];
typedef char mkt_check_note_size[(sizeof(MKT_Note) == 48) ? 1 : -1];
typedef char mkt_check_chunk_param_size[(sizeof(MKT_ChunkParam) == 64) ? 1 : -1];
typedef char mkt_check_chunk_size[(sizeof(MKT_Chunk) == 24) ? 1 : -1];
typedef char mkt_check_run_limits_size[(sizeof(MKT_RunLimits) == 24) ? 1 : -1];
typedef char mkt_check_excerpt_request_size[(sizeof(MKT_ExcerptRequest) == 64) ? 1 : -1];
typedef char mkt_check_excerpt_size[(sizeof(MKT_Excerpt) == 136) ? 1 : -1];
typedef char mkt_check_stream_param_size[(sizeof(MKT_StreamParam) == 80) ? 1 : -1];
#endif

#endif /* MORVIK_TRACK_H */
