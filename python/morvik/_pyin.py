"""pyin(): the pitch track in the shape librosa.pyin returns it, for code
written against that: f0, voiced_flag, voiced_prob = morvik.pyin(y, sr=sr).
"""
from __future__ import annotations

from typing import Any, Optional, Tuple

import numpy as np

from ._analyze import analyze
from ._arguments import refuse_framing
from ._notes import FrequencyLike


def pyin(y: Any, *, sr: Optional[int] = None, sample_rate: Optional[int] = None,
         fmin: Optional[FrequencyLike] = None, fmax: Optional[FrequencyLike] = None,
         hop_length: Optional[int] = None, fill_na: Optional[float] = np.nan, center: bool = True,
         frame_length: Optional[int] = None, win_length: Optional[int] = None, ref: Optional[float] = None,
         channel: Optional[str] = None, channel_axis: Optional[int] = None,
         voicing_threshold: Optional[float] = None) -> Tuple[np.ndarray, np.ndarray, np.ndarray]:
    """(f0, voiced_flag, voiced_prob), one entry per frame, as librosa.pyin
    returns them: f0 float64 in Hz with fill_na where unvoiced (None keeps
    the pitch found there), voiced_flag bool, voiced_prob float64 in 0..1
    (the voicing rule's confidence).

    The analysis is analyze()'s: sr (or sample_rate) must be given; fmin
    and fmax (Hz or note names) set the grid's lowest and highest note (the
    tool's C2..B6 when left out); hop_length is in samples (None: the
    tool's 10 ms, not librosa's 512); frame k is centred on sample
    k * hop_length (librosa's center=True), and the number of frames is
    that of analyze(). Stereo and more channels are folded to one track as
    analyze() folds them (channel), not analysed each on its own.
    frame_length, win_length and center=False have no counterpart: each
    note's window is 23.76 periods long, so they are refused with a
    ValueError that says so.
    """
    refuse_framing(center, frame_length)
    refuse_framing(center, win_length, "win_length")
    result = analyze(y, sample_rate, sr=sr, fmin=fmin, fmax=fmax, hop_length=hop_length, ref=ref, channel=channel,
                     channel_axis=channel_axis, voicing_threshold=voicing_threshold)
    voiced = np.asarray(result.voiced, dtype=bool)
    f0 = np.array(result.freq_hz, dtype=np.float64)
    if fill_na is not None:
        f0[~voiced] = fill_na
    return f0, voiced, np.asarray(result.confidence, dtype=np.float64)
