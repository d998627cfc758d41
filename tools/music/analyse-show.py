#!/usr/bin/python3
"""The tune against the show, measured from the show's sound alone.

    analyse-show.py SHOW.wav FRAMES.jsonl [--starts] [--check]

SHOW.wav      the sound of a whole show, as nulvane-capture --wav writes it
FRAMES.jsonl  the same show's page records (nulvane-capture --pages-jsonl FILE, or
              the frames.jsonl of --frames DIR)

Prints:
  replay       the longest stretch of plain replay, where every second sounds
               as some earlier second did: the self-similarity of 4096-sample
               spectra (1024-sample hop) in 48 log-spaced bands with the
               piece's mean taken off, averaged along each lag over one
               second; a moment is replay when some second holding it
               matches an earlier one at least REPLAY_SIMILARITY
  starts       the 33 scene starts (the title's, when the music starts, and
               each change's first page): how many have the largest onset
               within 1 s either side within ONSET_SLACK of the start, and
               the median ratio of that onset to the largest other onset in
               the two seconds; an onset is a peak of the spectral flux of
               log-compressed 1024-sample spectra (256-sample hop)
  breath       the level of the last 0.3 s before each scene's downbeat
               against the 1.7 s before that, at scene bars and at the other
               bar lines (a bar is two seconds from a scene start)
  end          the level of the last 0.1 s of the sound, in dBFS

With --starts, one line per scene start as well. With --check, exits 1 unless
the tune does what the show needs: no plain replay longer than 30 s, every
scene start the largest onset around it, their median ratio to the next at
least 1.5, the last 0.1 s below -60 dBFS. Needs Debian's python3 and
python3-numpy (scripts/install-deps.sh test installs it); about 6 s and
0.6 GB for a whole show.
"""

import json
import sys
import wave

import numpy as np

TIMER_HZ = 1193182
REPLAY_SIMILARITY = 0.9
ONSET_SLACK = 0.1  # seconds: a start's onset may lead or trail its first page by this


def read_wav(path):
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2:
            sys.exit(f"analyse-show.py: {path}: not 16-bit PCM")
        rate, channels = w.getframerate(), w.getnchannels()
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2")
    samples = data.reshape(-1, channels).astype(np.float64).mean(axis=1) / 32768.0
    return samples, rate


def scene_starts(path):
    """The title's start (the second page, when the music starts) and the
    first page of each change, in seconds of show time."""
    starts, seen = [], set()
    for line in open(path):
        page = json.loads(line)
        if page["frame"] == 1:
            starts.append((0, page["clock"] / TIMER_HZ))
        scene = page["incoming"]
        if scene is not None and scene not in seen:
            seen.add(scene)
            starts.append((scene, page["clock"] / TIMER_HZ))
    return starts


def frames(samples, size, hop):
    count = 1 + (len(samples) - size) // hop
    index = np.arange(size)[None, :] + hop * np.arange(count)[:, None]
    return samples[index] * np.hanning(size)[None, :]


def onset_envelope(samples, rate):
    size, hop = 1024, 256
    spectra = np.abs(np.fft.rfft(frames(samples, size, hop), axis=1))
    compressed = np.log1p(1000.0 * spectra)
    flux = np.maximum(np.diff(compressed, axis=0), 0.0).sum(axis=1)
    flux = np.concatenate([[compressed[0].sum()], flux])
    # frame k covers samples k*hop .. k*hop+size; its rise is heard by its centre
    times = (np.arange(len(flux)) * hop + size / 2) / rate
    return times, flux


def onset_peaks(times, flux, spacing=0.05):
    """Local maxima of the flux, at most one in any `spacing` seconds."""
    hop = times[1] - times[0]
    reach = max(1, int(round(spacing / hop)))
    padded = np.concatenate([np.zeros(reach), flux, np.zeros(reach)])
    window = np.lib.stride_tricks.sliding_window_view(padded, 2 * reach + 1)
    keep = (flux >= window.max(axis=1)) & (flux > 0)
    return times[keep], flux[keep]


def start_figures(start, peak_times, peak_flux):
    near = np.abs(peak_times - start) <= 1.0
    times, flux = peak_times[near], peak_flux[near]
    if len(flux) == 0:
        return False, 0.0, 0.0, 0.0
    at_start = np.abs(times - start) <= ONSET_SLACK
    mine = flux[at_start].max() if at_start.any() else 0.0
    others = flux[~at_start].max() if (~at_start).any() else 0.0
    largest = times[np.argmax(flux)]
    passes = abs(largest - start) <= ONSET_SLACK
    ratio = mine / others if others > 0 else float("inf")
    return passes, mine, others, ratio


def level_db(samples):
    rms = np.sqrt(np.mean(samples ** 2)) if len(samples) else 0.0
    return 20 * np.log10(max(rms, 1e-9))


def replay_stretches(samples, rate, span=1.0):
    size, hop = 4096, 1024
    spectra = np.abs(np.fft.rfft(frames(samples, size, hop), axis=1))
    freqs = np.fft.rfftfreq(size, 1.0 / rate)
    edges = np.geomspace(40.0, 16000.0, 49)
    bands = np.stack(
        [spectra[:, (freqs >= lo) & (freqs < hi)].sum(axis=1) for lo, hi in zip(edges, edges[1:])],
        axis=1)
    features = np.log1p(100.0 * bands)
    features -= features.mean(axis=0)
    features /= np.maximum(np.linalg.norm(features, axis=1, keepdims=True), 1e-9)
    features = features.astype(np.float32)
    n = len(features)
    width = int(round(span * rate / hop))
    similarity = features @ features.T
    # best[i]: the best match of the window starting at frame i with any
    # window that started at least one window earlier
    best = np.full(n, -1.0)
    for lag in range(width, n - width + 1):
        diagonal = np.diagonal(similarity, offset=-lag).astype(np.float64)  # [i] = sim(i+lag, i)
        sums = np.concatenate([[0.0], np.cumsum(diagonal)])
        means = (sums[width:] - sums[:-width]) / width
        where = np.arange(len(means)) + lag
        best[where] = np.maximum(best[where], means)
    del similarity
    # a frame is replay when some window holding it sounds as an earlier one did
    marks = np.zeros(n + 1, dtype=int)
    for i in np.flatnonzero(best >= REPLAY_SIMILARITY):
        marks[i] += 1
        marks[min(n, i + width)] -= 1
    replay = np.cumsum(marks[:n]) > 0
    longest, begin, run = 0, 0, None
    for i in range(n + 1):
        if i < n and replay[i]:
            run = i if run is None else run
        elif run is not None:
            if i - run > longest:
                longest, begin = i - run, run
            run = None
    to_s = hop / rate
    return longest * to_s, begin * to_s, (begin + longest) * to_s, 1.0 - replay.mean()


def main(argv):
    args = [a for a in argv[1:] if not a.startswith("--")]
    if len(args) != 2 or any(a not in ("--starts", "--check")
                             for a in argv[1:] if a.startswith("--")):
        print("usage: analyse-show.py SHOW.wav FRAMES.jsonl [--starts] [--check]", file=sys.stderr)
        sys.exit(2)
    samples, rate = read_wav(args[0])
    starts = scene_starts(args[1])

    longest, begin, end, new_share = replay_stretches(samples, rate)
    print(f"replay   longest plain replay {longest:.1f} s ({begin:.1f} to {end:.1f} s); "
          f"{100 * new_share:.0f}% of the sound is new")

    times, flux = onset_envelope(samples, rate)
    peak_times, peak_flux = onset_peaks(times, flux)
    median_flux = np.median(peak_flux)
    passed, ratios = 0, []
    lines = []
    for scene, start in starts:
        ok, mine, others, ratio = start_figures(start, peak_times, peak_flux)
        passed += ok
        ratios.append(ratio)
        lines.append(f"  scene {scene:2d} {start:7.2f} s  {'pass' if ok else 'FAIL'}  "
                     f"onset {mine / median_flux:5.1f}x median, {ratio:5.2f}x the next")
    print(f"starts   {passed} of {len(starts)} the largest onset within 1 s; "
          f"median ratio to the next-largest {np.median(ratios):.2f}; "
          f"{sum(r >= 1.5 for r in ratios)} at 1.5 or more")
    if "--starts" in argv:
        print("\n".join(lines))

    def dip(bar):
        a, b = int((bar - 2.0) * rate), int((bar - 0.3) * rate)
        c = int(bar * rate)
        if a < 0:
            return None
        return level_db(samples[a:b]) - level_db(samples[b:c])

    music = starts[0][1]
    scene_bars = [s for _, s in starts[1:]]
    dips_scene = [d for d in (dip(s) for s in scene_bars) if d is not None]
    # the other bar lines: two seconds on from each scene start, up to the next
    others = []
    bounds = [music] + scene_bars + [len(samples) / rate]
    for a, b in zip(bounds, bounds[1:]):
        t = a + 2.0
        while t < b - 1.0:
            d = dip(t)
            if d is not None:
                others.append(d)
            t += 2.0
    print(f"breath   the last 0.3 s before a scene bar {np.median(dips_scene):.1f} dB below "
          f"the bar before it (median), before the other bar lines {np.median(others):.1f} dB")
    tail = samples[-int(0.1 * rate):]
    loud = np.flatnonzero(np.abs(samples) > 10 ** (-60 / 20))
    last_sound = loud[-1] / rate if len(loud) else 0.0
    print(f"end      the last 0.1 s at {level_db(tail):.1f} dBFS; the last sample above "
          f"-60 dBFS at {last_sound:.2f} s of {len(samples) / rate:.2f} s")
    if "--check" in argv:
        faults = []
        if longest > 30.0:
            faults.append(f"{longest:.1f} s of plain replay")
        if passed < len(starts):
            faults.append(f"{len(starts) - passed} scene starts not the largest onset")
        if np.median(ratios) < 1.5:
            faults.append(f"scene starts only {np.median(ratios):.2f} times the next onset")
        if level_db(tail) > -60.0:
            faults.append("the last chord still sounding at the last page")
        for fault in faults:
            print(f"analyse-show.py: {fault}", file=sys.stderr)
        if faults:
            sys.exit(1)


if __name__ == "__main__":
    main(sys.argv)
