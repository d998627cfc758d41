#!/usr/bin/env python3
"""The DOS program's pages against the software PC's, in DOSBox.

For each seed and frame rate: nulvane-capture writes every page of the show
on its virtual clock; NVTEST.EXE, the DOS program on the same virtual clock,
runs in DOSBox and dumps a chosen set of pages as it reads them back from the
emulated VGA (planes, DAC, CRTC start). Each dumped page must equal the
capture's, pixel for pixel through the palette. The set: the title, the
middle of every scene's hold and of every change (dissolves and wipes), and
the last page.

    dosbox_pages.py BUILD_DIR DOS_BUILD_DIR SEED:FPS [SEED:FPS ...]
"""
import json, os, shutil, subprocess, sys, tempfile, zlib

DOSBOX_SECONDS = 1500
# The plasmas the pool makes in the conventional memory DOSBox leaves the
# test build (no upper memory blocks, as in plain DOS): a program that grows by more than the room left over (in
# the closing note of the test's output) costs one, and the show changes.
DOSBOX_PLASMAS = 4
# Stack never reached, at least (of 3,584 and 512 bytes).
STACK_SPARE, TIMER_STACK_SPARE = 1024, 128
# A DAC component (6 bits) as the capture's palette gives it (8 bits).
WIDEN = [(v * 255 + 31) // 63 for v in range(64)]


def read_png(path):
    """An 8-bit indexed PNG as (width, height, palette bytes, index rows)."""
    data = open(path, 'rb').read()
    assert data[:8] == b'\x89PNG\r\n\x1a\n', path
    pos, idat, plte = 8, b'', b''
    while pos < len(data):
        n = int.from_bytes(data[pos:pos + 4], 'big')
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n]
        if kind == b'IHDR':
            w, h = int.from_bytes(body[:4], 'big'), int.from_bytes(body[4:8], 'big')
            assert body[8] == 8 and body[9] == 3, 'not 8-bit indexed: ' + path
        elif kind == b'PLTE':
            plte = body
        elif kind == b'IDAT':
            idat += body
        pos += 12 + n
    raw = zlib.decompress(idat)
    rows, prev, pos = [], bytearray(w), 0
    for _ in range(h):
        f, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + w])
        pos += 1 + w
        for x in range(w):
            a = line[x - 1] if x else 0
            b, c = prev[x], prev[x - 1] if x else 0
            if f == 1: line[x] = (line[x] + a) & 255
            elif f == 2: line[x] = (line[x] + b) & 255
            elif f == 3: line[x] = (line[x] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return w, h, plte, rows


def capture(build, seed, fps, folder, plasmas=None):
    """The software PC's pages of the show in `folder` (nulvane-capture), and
    its frames.jsonl as a list. With `plasmas`, in the memory that gives the
    pool that many: frames and plasmas of 60 KB, and 30 KB past the last, too
    little for one more with the room the pool keeps for the scenes, and
    more than that room."""
    memory = [] if plasmas is None else ['--memory', str((3 + plasmas) * 60 + 30)]
    subprocess.run([os.path.join(build, 'nulvane-capture'), '--quiet', '--seed', str(seed),
                    '--fps', str(fps), *memory, '--frames', folder],
                   check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(folder, 'frames.jsonl')) as f:
        return [json.loads(l) for l in f]


def differing_pixels(dac, planes, plte, rows):
    """The pixels (x, y), one by one, where a dumped page (its DAC and its
    four planes) shows another colour than the capture's (its PNG's palette
    and index rows)."""
    for y in range(240):
        row = rows[y]
        for x in range(320):
            d = planes[(x & 3) * 19200 + y * 80 + (x >> 2)]
            c = row[x]
            if (WIDEN[dac[3 * d]], WIDEN[dac[3 * d + 1]], WIDEN[dac[3 * d + 2]]) != \
                    tuple(plte[3 * c:3 * c + 3]):
                yield x, y


def chosen_pages(frames):
    """The title, the middle of each hold and each change, the last page."""
    runs, key, first = [], None, 0
    for i, f in enumerate(frames):
        k = (f['scene'], f['incoming'])
        if k != key:
            if key is not None:
                runs.append((key, first, i - 1))
            key, first = k, i
    runs.append((key, first, len(frames) - 1))
    pages = {0, len(frames) - 1}
    for _, a, b in runs:
        pages.add((a + b) // 2)
    return sorted(pages)


def dosbox_conf(folder, program):
    return f"""[sdl]
output=surface
[dosbox]
memsize=16
[dos]
umb=false
[cpu]
core=dynamic
cycles=max
[mixer]
nosound=true
[autoexec]
mount c "{folder}"
c:
{program}
exit
"""


def run_dosbox(folder, program):
    conf = os.path.join(folder, 'dosbox.conf')
    with open(conf, 'w') as f:
        f.write(dosbox_conf(folder, program))
    env = dict(os.environ, SDL_VIDEODRIVER='dummy', SDL_AUDIODRIVER='dummy')
    with open(os.path.join(folder, 'dosbox.log'), 'wb') as log:
        subprocess.run(['dosbox', '-conf', conf, '-exit'], stdin=subprocess.DEVNULL,
                       stdout=log, stderr=subprocess.STDOUT, env=env, timeout=DOSBOX_SECONDS,
                       cwd=folder)


def result_of(folder):
    with open(os.path.join(folder, 'RESULT.TXT')) as f:
        return dict(line.split() for line in f if line.strip())


def compare(build, dos_build, seed, fps, work):
    captured = os.path.join(work, f'capture-{seed}-{fps}')
    dosdir = os.path.join(work, f'dos-{seed}-{fps}')
    os.makedirs(dosdir)
    shutil.copy(os.path.join(dos_build, 'NVTEST.EXE'), dosdir)
    # First the show's page count and its pool from a capture in the default
    # budget, to choose the pages; then the DOS run with that list.
    pages = chosen_pages(capture(build, seed, fps, captured))
    with open(os.path.join(dosdir, 'LIST.TXT'), 'w') as f:
        f.write(f'{seed} {fps}\n' + '\n'.join(map(str, pages)) + '\n')
    run_dosbox(dosdir, 'NVTEST')
    result = result_of(dosdir)
    assert result['status'] == '0', result
    assert result['chip'] == '1', f'the FM chip was not found: {result}'
    assert result['memory-chain'] == '1', f"DOS's chain of memory blocks is broken: {result}"
    assert int(result['stack-spare']) >= STACK_SPARE and \
        int(result['timer-stack-spare']) >= TIMER_STACK_SPARE, f'a stack is nearly full: {result}'
    assert int(result['plasmas']) == DOSBOX_PLASMAS, (
        f"DOSBox's memory gave {result['plasmas']} plasmas, not {DOSBOX_PLASMAS}: the program's "
        f'size (or the room the pool keeps) changed by more than the margin')
    # The pool follows the memory DOS has: the same number of plasmas on the
    # software PC, whose budget the capture takes in kilobytes.
    plasmas = int(result['plasmas'])
    room = int(result['room'])  # what the pool leaves free for the objects
    shutil.rmtree(captured)
    frames = capture(build, seed, fps, captured, plasmas)
    assert int(result['pages']) == len(frames), (result, len(frames))
    bad = []
    for page in pages:
        blob = open(os.path.join(dosdir, f'P{page}.BIN'), 'rb').read()
        dac, planes = blob[2:770], blob[770:]
        assert len(planes) == 4 * 19200, page
        w, h, plte, rows = read_png(os.path.join(captured, f'{page:06d}.png'))
        assert (w, h) == (320, 240)
        mismatches = sum(1 for _ in differing_pixels(dac, planes, plte, rows))
        if mismatches:
            bad.append((page, mismatches, frames[page]))
    print(f'seed {seed} fps {fps}: {len(pages)} pages compared of {len(frames)}, '
          f'{plasmas} plasmas, chip {result["chip"]}, vector restored '
          f'{result["vector-restored"]}, memory chain whole, stack spare '
          f'{result["stack-spare"]} and {result["timer-stack-spare"]}, '
          f'{int(result["free-at-end"]) - room} bytes to spare before a plasma is lost; '
          f'{len(bad)} differ')
    for page, n, f in bad[:10]:
        print(f'  page {page}: {n} pixels differ ({f})')
    assert result['vector-restored'] == '1', result
    return not bad


def main():
    build, dos_build = sys.argv[1], sys.argv[2]
    ok = True
    with tempfile.TemporaryDirectory(prefix='nulvane-dos-pages-') as work:
        for arg in sys.argv[3:]:
            seed, fps = map(int, arg.split(':'))
            ok = compare(build, dos_build, seed, fps, work) and ok
    sys.exit(0 if ok else 1)


if __name__ == '__main__':
    main()
