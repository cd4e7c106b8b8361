"""morvik.Stream: blocks of random sizes give exactly analyze() over the
whole signal (mono, stereo, 8-bit, float, more channels), each frame comes
back by the block that completes its reach, the arguments are checked, and
threads racing on one stream neither crash nor corrupt it."""
import threading

import numpy as np
import pytest

import morvik
from conftest import tone


def signal(rate, seconds=3.0):
    first = tone([220.0], seconds / 3, rate, harmonics=(1.0, 0.5, 0.3))
    rest = np.zeros(int(rate * seconds / 3), np.int16)
    second = tone([330.0], seconds / 3, rate, harmonics=(1.0, 0.5))
    return np.concatenate([first, rest, second])


def feed_all(stream, samples, rng, largest, flushed_latency=None):
    """flushed_latency: flush after every feed; then every frame whose centre
    + flushed_latency - 1 has arrived is out."""
    pieces, at = [], 0
    while at < len(samples):
        size = int(min(len(samples) - at, np.exp(rng.uniform(0, np.log(largest)))))
        block = samples[at:at + size]
        new = stream.feed(block)
        at += size
        pieces.append(new)
        for latency in (stream.latency, flushed_latency):
            if latency is None:
                continue
            if latency == flushed_latency:
                pieces.append(stream.flush())
            # Every frame whose centre + latency - 1 has arrived is out.
            due = 0 if at < latency else (at - latency) // stream.hop_length + 1
            assert sum(map(len, pieces)) >= due
    pieces.append(stream.finish())
    joined = {name: np.concatenate([getattr(p, name) for p in pieces]) for name in (
        "times", "pitch_cents", "freq_hz", "level", "harmonic", "voiced", "confidence", "spectrum")}
    firsts = [p.first_frame for p in pieces if len(p)]
    assert firsts == sorted(firsts)
    return joined


@pytest.mark.parametrize("layout", ["mono int16", "stereo float side", "mono uint8", "four channels left",
                                    "mono int16, live rule", "mono int16, live rule, batches flushed"])
def test_blocks_equal_one_whole_call(layout):
    rate = 16000
    rng = np.random.default_rng(19)
    mono = signal(rate)
    kwargs = {"lowest": "E2", "notes": 48}
    if layout.startswith("mono int16"):
        samples, make = mono, dict(channels=1)
        if "live rule" in layout:
            kwargs["live"] = True
    elif layout == "stereo float side":
        samples = np.stack([mono / 32768.0, np.roll(mono, 37) / 40000.0], axis=1).astype(np.float32)
        make = dict(channels=2, channel="side")
        kwargs["channel"] = "side"
    elif layout == "mono uint8":
        samples = (mono // 256 + 128).astype(np.uint8)
        make = dict(channels=1, eight_bit=True)
    else:
        samples = np.stack([mono, mono // 2, -mono, mono // 3], axis=1)
        make = dict(channels=4, channel="left")
        kwargs["channel"] = "left"
    whole = morvik.analyze(samples, rate, **kwargs)
    flushed = None
    if layout.endswith("flushed"):
        with morvik.Stream(rate, **make, **kwargs) as unbatched:
            flushed = unbatched.latency
        make["batch_frames"] = 32
    for largest in (rate, 300):
        stream = morvik.Stream(rate, **make, **{k: v for k, v in kwargs.items() if k != "channel"})
        got = feed_all(stream, samples, rng, largest, flushed)
        np.testing.assert_array_equal(got["pitch_cents"], whole.pitch_cents)
        np.testing.assert_array_equal(got["level"], whole.level)
        np.testing.assert_array_equal(got["harmonic"], whole.harmonic)
        np.testing.assert_array_equal(got["spectrum"], whole.spectrum)
        np.testing.assert_array_equal(got["voiced"], whole.voiced)
        np.testing.assert_array_equal(got["confidence"], whole.confidence)
        np.testing.assert_array_equal(got["times"], whole.times)
        np.testing.assert_array_equal(got["freq_hz"], whole.freq_hz)


def test_without_voicing_frames_come_sooner():
    rate = 16000
    with morvik.Stream(rate) as voiced, morvik.Stream(rate, voicing=False, spectrum=False) as plain:
        assert plain.latency < voiced.latency
        # The voicing context after a frame: about 3 s of hops.
        assert voiced.latency - plain.latency > 3 * rate
        samples = signal(rate)
        first = plain.feed(samples[:plain.latency])
        assert len(first) == 1 and first.spectrum.shape == (1, 0)
        assert len(voiced.feed(samples[:plain.latency])) == 0
        # The live rule waits 7 hops (70 ms) beside the grid's reach.
        with morvik.Stream(rate, live=True) as live:
            assert live.latency == plain.latency + 7 * live.hop_length
            got = live.feed(samples)
            got_end = live.finish()
            whole_live = morvik.analyze(samples, rate, live=True)
            np.testing.assert_array_equal(np.concatenate([got.voiced, got_end.voiced]), whole_live.voiced)
        whole = morvik.analyze(samples, rate)
        rest = plain.feed(samples[plain.latency:])
        end = plain.finish()
        np.testing.assert_array_equal(np.concatenate([first.pitch_cents, rest.pitch_cents, end.pitch_cents]),
                                      whole.pitch_cents)


def test_checks():
    with pytest.raises(ValueError):
        morvik.Stream(0)
    with pytest.raises(ValueError, match="1..1000000 Hz"):
        morvik.Stream(2 ** 31 - 1)
    with pytest.raises(TypeError, match="not both"):
        morvik.Stream(16000, sr=16000)
    assert morvik.Stream(sr=16000).sample_rate == 16000
    with pytest.raises(ValueError):
        morvik.Stream(16000, channels=3)  # no channel for more than two
    stream = morvik.Stream(16000, channels=2)
    with pytest.raises(ValueError):
        stream.feed(np.zeros(100, np.int16))  # mono block for a stereo stream
    with pytest.raises(TypeError):
        stream.feed(np.zeros((100, 2), np.uint8))
    assert len(stream.feed(np.zeros((0, 2), np.int16))) == 0
    assert len(stream.flush()) == 0
    stream.finish()
    with pytest.raises(ValueError):
        stream.feed(np.zeros((10, 2), np.int16))
    with pytest.raises(ValueError, match="finished"):
        stream.flush()
    stream.close()
    with pytest.raises(ValueError):
        stream.finish()


def test_feed_racing_close_and_two_feeders():
    """A feed on a callback thread racing close() on another, and two
    threads feeding one stream: every call either completes or raises the
    documented ValueError, and the frames of the two feeders equal
    analyze() over the blocks in the order they were taken."""
    rate = 8000
    # Every block the same, a whole number of the tone's periods: the
    # blocks joined give one signal whichever thread's block goes first.
    block = tone([200.0], 0.25, rate, harmonics=(1.0, 0.5))
    for attempt in range(20):
        stream = morvik.Stream(rate, lowest="C3", notes=24, voicing=attempt % 2 == 0)
        started, failures = threading.Event(), []

        def feeder():
            try:
                while True:
                    stream.feed(block)
                    started.set()
            except ValueError as closed:
                if "closed" not in str(closed):
                    failures.append(closed)
            except Exception as other:  # noqa: BLE001 - reported below
                failures.append(other)
            finally:
                started.set()

        thread = threading.Thread(target=feeder)
        thread.start()
        started.wait()
        stream.close()
        thread.join()
        assert failures == []

    blocks, feeds = 40, {}
    stream = morvik.Stream(rate, lowest="C3", notes=24)
    gate = threading.Barrier(2)

    def feed_many(name):
        gate.wait()
        feeds[name] = [stream.feed(block) for _ in range(blocks // 2)]

    threads = [threading.Thread(target=feed_many, args=(n,)) for n in ("a", "b")]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    pieces = sorted((p for name in feeds for p in feeds[name] if len(p)), key=lambda p: p.first_frame)
    pieces.append(stream.finish())
    stream.close()
    whole = morvik.analyze(np.tile(block, blocks), rate, lowest="C3", notes=24)
    got = np.concatenate([p.pitch_cents for p in pieces])
    np.testing.assert_array_equal(got, whole.pitch_cents)
    np.testing.assert_array_equal(np.concatenate([p.voiced for p in pieces]), whole.voiced)
    firsts = [p.first_frame for p in pieces[:-1]]
    assert firsts == sorted(set(firsts))  # no frame handed back twice
