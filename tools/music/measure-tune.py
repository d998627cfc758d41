#!/usr/bin/env python3
"""Figures of the tune, from the module and from its sound.

    measure-tune.py MODULE.hsc TUNE.wav [SHOW.wav FRAMES.jsonl]

MODULE.hsc  the module (assets/music.hsc)
TUNE.wav    the module played once through (render-wav.sh)
SHOW.wav    the sound of a whole show and FRAMES.jsonl its page records, as
            nulvane-capture --seed 1 --wav SHOW.wav --frames DIR writes them

Prints:
  unique share   seconds of rows heard for the first time over the length of
                 one round, from the order list (a row is new the first time
                 its pattern plays it)
  clicks         isolated bursts above 14 kHz in TUNE.wav: 2 ms windows of the
                 14 kHz high-passed sound above -60 dBFS and at least 10 dB
                 over both neighbouring windows, counted once per 30 ms
  scene starts   (with SHOW.wav) how many scene starts, the title's included,
                 fall within 0.25 s of a clear musical change: an onset whose
                 rise, summed over four bands (below 150 Hz, to 600 Hz, to
                 2.5 kHz, above), is at least 6 dB and stands out of the
                 rhythm around it: at least 1.1 times the 90th percentile of
                 the rises of the onsets 0.3 to 2 s away

Needs ffmpeg and Python 3.8 to 3.12 (its audioop module); standard library
only. The three figures take about 15 s.
"""

import json
import math
import subprocess
import sys
import warnings

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import audioop  # noqa: E402  (C-speed RMS of 16-bit windows)

CLOCKS_PER_SECOND = 1193182
TICKS_PER_SECOND = CLOCKS_PER_SECOND / 65536  # the PC timer at the BIOS's divisor
ROWS, CHANNELS = 64, 9


def read_module(path):
    data = open(path, "rb").read()
    orders = []
    patterns = (len(data) - 1587) // 1152
    for b in data[1536:1587]:
        if b == 0xFF or (b < 0x80 and b >= patterns) or b > 0xB1:
            break
        orders.append(b)
    cells = [data[1587 + p * 1152:1587 + (p + 1) * 1152] for p in range(patterns)]
    return orders, cells


def play_rows(orders, cells):
    """(order, pattern, row, ticks) for every row one round plays."""
    out, speed, order = [], 2, 0
    while order < len(orders):
        entry = orders[order]
        if entry & 0x80:
            target = entry & 0x7F
            if target <= order:
                break
            order = target
            continue
        pattern = cells[entry]
        following, stop = order + 1, False
        for row in range(ROWS):
            leave = False
            for c in range(CHANNELS):
                note, effect = pattern[(row * CHANNELS + c) * 2], pattern[(row * CHANNELS + c) * 2 + 1]
                if note & 0x80:
                    continue
                if effect >> 4 == 0xF:
                    speed = (effect & 15) + 1
                if effect == 0x01:
                    leave = True
                if effect >> 4 == 0xD:
                    leave = True
                    if (effect & 15) <= order:
                        stop = True
                    following = effect & 15
            out.append((order, entry, row, speed))
            if leave:
                break
        if stop:
            break
        order = following
    return out


def unique_share(module):
    rows = play_rows(*read_module(module))
    seen, new, total = set(), 0, 0
    for _, pattern, row, ticks in rows:
        total += ticks
        if (pattern, row) not in seen:
            seen.add((pattern, row))
            new += ticks
    return new / TICKS_PER_SECOND, total / TICKS_PER_SECOND


def pcm(wav, filters, rate):
    """The sound as mono 16-bit samples at `rate`, through ffmpeg `filters`."""
    cmd = ["ffmpeg", "-v", "error", "-i", wav, "-ac", "1", "-ar", str(rate)]
    if filters:
        cmd += ["-af", filters]
    cmd += ["-f", "s16le", "-"]
    return subprocess.run(cmd, check=True, stdout=subprocess.PIPE).stdout


def window_db(samples, size):
    """dBFS of consecutive windows of `size` samples (2 bytes each)."""
    out = []
    step = size * 2
    for at in range(0, len(samples) - step + 1, step):
        r = audioop.rms(samples[at:at + step], 2)
        out.append(20 * math.log10(r / 32768) if r > 0 else -120.0)
    return out


def clicks(wav):
    rate = 48000
    hf = pcm(wav, "highpass=f=14000:p=2,highpass=f=14000:p=2,highpass=f=14000:p=2", rate)
    db = window_db(hf, rate // 500)  # 2 ms
    events, last = [], -10**9
    for i in range(1, len(db) - 1):
        if db[i] < -60:
            continue
        # a spike of one window over both neighbours: a click, not the
        # start of a hat or a snare, whose noise decays over tens of ms
        if db[i] - max(db[i - 1], db[i + 1]) >= 10 and i - last >= 15:
            events.append(i * 0.002)
            last = i
    return events


BANDS = ["lowpass=f=150:p=2,lowpass=f=150:p=2",
         "highpass=f=150:p=2,lowpass=f=600:p=2",
         "highpass=f=600:p=2,lowpass=f=2500:p=2",
         "highpass=f=2500:p=2,highpass=f=2500:p=2"]
HOP = 0.01


def onsets(wav):
    """(time, rise dB) of every onset: local peaks of the summed band rise."""
    rate = 16000
    size = int(rate * HOP)
    bands = [window_db(pcm(wav, f, rate), size) for f in BANDS]
    n = min(len(b) for b in bands)
    rise = []
    for i in range(n):
        total = 0.0
        for b in bands:
            if i < 10 or i + 5 > n:
                continue
            after = max(b[i:i + 5])
            before = sum(max(v, -90) for v in b[i - 10:i - 1]) / 9
            total += max(0.0, max(after, -90) - before)
        rise.append(total)
    peaks = []
    for i in range(3, n - 3):
        if rise[i] >= 2 and rise[i] == max(rise[i - 3:i + 4]):
            peaks.append((i * HOP, rise[i]))
    return peaks


def clear_changes(peaks):
    """The onsets that stand out of the rhythm around them: a rise of 6 dB
    or more and at least 1.1 times the 90th percentile of the rises of the
    onsets 0.3 to 2 s away."""
    out = []
    for t, r in peaks:
        around = sorted(q for s, q in peaks if 0.3 < abs(s - t) <= 2)
        p90 = around[int(0.9 * (len(around) - 1))] if around else 0
        if r >= 6 and r >= 1.1 * p90:
            out.append((t, r))
    return out


def scene_starts(frames):
    first = {}
    for line in open(frames):
        if not line.strip():
            continue
        page = json.loads(line)
        scene = page.get("incoming")
        if scene is not None and scene not in first:
            first[scene] = page["clock"] / CLOCKS_PER_SECOND
    pages = [json.loads(l) for l in open(frames) if l.strip()]
    music = pages[1]["clock"] / CLOCKS_PER_SECOND if len(pages) > 1 else 0.0
    return [(0, music)] + sorted(first.items())


def main(argv):
    if len(argv) not in (3, 5):
        sys.stderr.write(__doc__)
        return 2
    module, tune = argv[1], argv[2]
    new, total = unique_share(module)
    print(f"unique share   {new:6.1f} s of {total:6.1f} s  = {100 * new / total:4.1f} %")
    found = clicks(tune)
    print(f"clicks >14kHz  {len(found)}" + (": " + " ".join(f"{t:.2f}" for t in found[:40]) if found else ""))
    if len(argv) == 5:
        changes = clear_changes(onsets(argv[3]))
        met, missed = 0, []
        for scene, start in scene_starts(argv[4]):
            near = [(abs(t - start), t, r) for t, r in changes if abs(t - start) <= 0.25]
            if near:
                met += 1
            else:
                missed.append(scene)
        starts = len(scene_starts(argv[4]))
        print(f"scene starts   {met} of {starts} within 0.25 s of a clear change"
              + (f"; missed: {' '.join(map(str, missed))}" if missed else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
