#!/usr/bin/python3
"""The web page's study mode in headless Chromium, against the native
capture and nulvane-dump.

    study_test.py SITE_DIR NATIVE_BUILD_DIR

Each case prints one line; the exit status is the number of failed cases.
"""

import base64
import json
import math
import os
import subprocess
import sys
import tempfile
import time

from webtest import chromium, free_port, run_cases, start_server, wait_for

SITE, BUILD = sys.argv[1], sys.argv[2]
CAPTURE = os.path.join(BUILD, 'nulvane-capture')
DUMP = os.path.join(BUILD, 'nulvane-dump')
PAGE_HASHES = os.path.join(BUILD, 'host/web/tests/nulvane-page-hashes')
WORK = tempfile.mkdtemp(prefix='nulvane-study-test-')
SEED, FPS = 7, 60
TIMER_HZ = 1193182


def capture_hashes(first, count):
    """The capture's hashes of pages first .. first + count - 1."""
    frames = os.path.join(WORK, f'capture-{first}')
    # Page n is shown at show time n / fps; --from takes the pages shown
    # from then on, so give it a hair under that time.
    start = math.floor(first / FPS * 1e6) / 1e6
    subprocess.run([CAPTURE, '--quiet', '--seed', str(SEED), '--fps', str(FPS), '--frames',
                    frames, '--from', f'{start:.6f}', '--to', f'{(first + count + 1) / FPS:.6f}'],
                   check=True, stdout=subprocess.DEVNULL, timeout=120)
    with open(os.path.join(frames, 'frames.jsonl')) as f:
        clock = json.loads(f.readline())['clock']
    assert clock == first * TIMER_HZ // FPS, (first, clock)
    out = subprocess.run([PAGE_HASHES, frames], check=True, capture_output=True, text=True,
                         timeout=120).stdout.split()
    return out[:count]


def dump(pages):
    folder = os.path.join(WORK, 'dump')
    subprocess.run([DUMP, f'--seed={SEED}', f'--fps={FPS}',
                    '--page=' + ','.join(map(str, pages)), folder], check=True, timeout=120)
    return folder


class Browser:
    def __init__(self):
        self.port = free_port()
        self.server = start_server(SITE, self.port, subprocess.DEVNULL)
        self.driver = chromium(WORK)
        self.driver.set_window_size(1600, 1200)

    def open(self, query=f'?study&seed={SEED}'):
        self.driver.get(f'http://127.0.0.1:{self.port}/index.html{query}')
        wait_for('the study', lambda: self.js(
            'return window.nulvane && nulvane.phase === "study" && nulvane.landings > 0'), 20)

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def call(self, expr):
        """Runs a promise-returning expression and waits for it."""
        return self.driver.execute_async_script(
            f'const done = arguments[arguments.length - 1]; Promise.resolve({expr})'
            '.then((v) => done(v === undefined ? null : v), (e) => done("error: " + e));')

    def seek(self, page):
        self.call(f'nulvane.seek({page})')
        return self.js('return [nulvane.page, nulvane.hash()]')

    def canvas_rgba(self, canvas_id):
        data = self.js(
            'const c = document.getElementById(arguments[0]);'
            'const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;'
            'let s = ""; for (let i = 0; i < d.length; i += 8192)'
            '  s += String.fromCharCode.apply(null, d.subarray(i, i + 8192));'
            'return btoa(s);', canvas_id)
        return base64.b64decode(data)

    def close(self):
        self.driver.quit()
        self.server.terminate()
        self.server.wait(timeout=10)


def widen(v):
    return (v * 255 + 31) // 63


def through_dac(indices, dac6, bit7_white=False):
    colours = [bytes([widen(dac6[3 * i]), widen(dac6[3 * i + 1]), widen(dac6[3 * i + 2]), 255])
               for i in range(256)]
    white = bytes([255, 255, 255, 255])
    return b''.join(white if bit7_white and v & 0x80 else colours[v] for v in indices)


def scene_pages(b):
    """A page in the middle of each scene's hold and one inside each change."""
    scenes = b.js('return nulvane.scenes')
    holds = [(s['changeEnd'] + s['end']) // 2 for s in scenes]
    changes = [(s['start'] + s['changeEnd']) // 2 for s in scenes if s['n'] > 0]
    return scenes, holds, changes


def case_seek_every_scene(b):
    b.open()
    scenes, holds, _ = scene_pages(b)
    assert len(scenes) == 33, len(scenes)
    # Out of order on purpose: later and earlier pages both.
    order = holds[::2] + holds[1::2][::-1]
    worst = 0
    for page in order:
        want = capture_hashes(page, 1)[0]
        got_page, got = b.seek(page)
        assert (got_page, got) == (page, want), (page, got_page, got, want)
        worst = max(worst, b.js('return nulvane.lastSeekMs'))
    return f'33 scenes, the slowest seek {worst:.0f} ms'


def case_step(b):
    b.open()
    _, _, changes = scene_pages(b)
    page = changes[11]  # inside the dissolve into scene 12
    want = capture_hashes(page - 1, 3)
    assert b.seek(page) == [page, want[1]]
    b.call('nulvane.step(1)')
    assert b.js('return [nulvane.page, nulvane.hash()]') == [page + 1, want[2]]
    b.call('nulvane.step(-1)')
    b.call('nulvane.step(-1)')
    assert b.js('return [nulvane.page, nulvane.hash()]') == [page - 1, want[0]]
    # The keys do the same, and none of them ends the show; PgDn and PgUp go
    # to the start of the next scene's change and back, End to the last's.
    starts = b.js('return nulvane.sceneStarts')
    following = next(s for s in starts if s > page - 1)
    keys = [('ArrowRight', page), ('ArrowLeft', page - 1), ('x', page - 1), ('Escape', page - 1),
            ('PageDown', following), ('PageUp', max(s for s in starts if s < following - 2)),
            ('End', starts[-1]), ('Home', 0)]
    for key, want in keys:
        b.js(f'document.dispatchEvent(new KeyboardEvent("keydown", {{ key: "{key}" }}))')
        wait_for(f'{key} to land on {want}', lambda: b.js('return nulvane.page') == want, 5)
        assert b.js('return nulvane.phase') == 'study'


def case_panels_match_dump(b):
    """The decoded pages, the frames, the mask and the pool in the panels
    are the dump's of the same page, pixel for pixel."""
    b.open()
    scenes, holds, changes = scene_pages(b)
    dissolve = next(s for s in scenes if s['n'] > 0 and s['transition'] == 0)
    wipe = next(s for s in scenes if s['n'] > 0 and s['transition'] != 0)
    pages = sorted({(dissolve['start'] + dissolve['changeEnd']) // 2,
                    (wipe['start'] + wipe['changeEnd']) // 2, holds[20]})
    folder = dump(pages)
    for page in pages:
        b.seek(page)
        d = os.path.join(folder, str(page))
        read = lambda name: open(os.path.join(d, name), 'rb').read()
        dac6 = read('dac.bin')
        info = json.load(open(os.path.join(d, 'info.json')))
        assert b.js('return nulvane.hash()') == info['hash'], page
        for i, start in enumerate(['0000', '5000', 'a000']):
            assert b.canvas_rgba(f'vga-page-{i}') == through_dac(read(f'page-{start}.bin'), dac6), \
                (page, start)
        on_screen = b.js('return document.querySelector("figure.marked #vga-page-0, '
                         'figure.marked #vga-page-1, figure.marked #vga-page-2").id')
        assert on_screen == f'vga-page-{[0, 0x5000, 0xA000].index(info["start_address"])}'
        for name in ['shown', 'incoming']:
            assert b.canvas_rgba(f'frame-{name}') == through_dac(read(f'{name}.bin'), dac6), \
                (page, name)
        assert b.canvas_rgba('frame-mask') == through_dac(read('mask.bin'), dac6, True), page
        for k in range(info['plasma_top'] + 1):
            assert b.canvas_rgba(f'pool-{k}') == through_dac(read(f'pool-{k}.bin'), dac6), \
                (page, k)
        marked = b.js('return [...document.querySelectorAll("#pool figure.marked canvas")]'
                      '.map((c) => c.id)')
        assert marked == [f'pool-{info["last_plasma"]}'], (marked, info['last_plasma'])
        # Pointing at a pixel of a picture, or at the DAC's grid, names the
        # entry and its 6-bit values.
        start = {0: '0000', 0x5000: '5000', 0xA000: 'a000'}[info['start_address']]
        on_screen_bytes = read(f'page-{start}.bin')
        mask_bytes = read('mask.bin')
        for canvas_id, x, y, entry in [('screen', 150, 100, on_screen_bytes[100 * 320 + 150]),
                                       ('frame-mask', 37, 201, mask_bytes[201 * 256 + 37]),
                                       ('dac', 5 * 16 + 8, 3 * 16 + 8, 3 * 16 + 5)]:
            said = b.js('const c = document.getElementById(arguments[0]);'
                        'const r = c.getBoundingClientRect();'
                        'c.dispatchEvent(new MouseEvent("mousemove", {'
                        '  clientX: r.left + (arguments[1] + 0.5) * r.width / c.width,'
                        '  clientY: r.top + (arguments[2] + 0.5) * r.height / c.height}));'
                        'return document.getElementById("pointer").textContent;', canvas_id, x, y)
            rgb = tuple(dac6[3 * entry:3 * entry + 3])
            assert f'entry {entry} = ({rgb[0]}, {rgb[1]}, {rgb[2]}) of 63' in said, (canvas_id, said)
        text = b.js('return document.getElementById("vmem-text").textContent')
        masks = ' '.join(f'{v:02X}h' for v in info['map_mask'])
        assert f'Map Mask writes since the page before: {masks}' in text, text
    return f'pages {pages}'


def reports_after(b, count, since):
    """The worklet's reports from the since-th on, once count have come."""
    wait_for('worklet reports', lambda: b.js('return nulvane.reportCount') >= since + count, 10)
    return b.js(f'return nulvane.reports.filter((r) => r.n >= {since})')


def case_pause_freezes_pictures_and_sound(b):
    b.open(f'?study&seed={SEED}&page=2000')
    wait_for('the sound', lambda: b.js('return nulvane.music') == 'loaded', 10)
    b.js('nulvane.play()')
    wait_for('pages going by', lambda: b.js('return nulvane.page') > 2030, 10)
    n = b.js('return nulvane.reportCount')
    playing = reports_after(b, 10, n)
    assert max(r['outPeak'] for r in playing) > 0, 'no sound while playing'
    b.js('nulvane.pause()')
    time.sleep(0.2)
    page, h = b.js('return [nulvane.page, nulvane.hash()]')
    n = b.js('return nulvane.reportCount')
    paused = reports_after(b, 10, n)
    assert all(r['outPeak'] == 0 for r in paused), [r['outPeak'] for r in paused]
    assert b.js('return [nulvane.page, nulvane.hash()]') == [page, h]


def case_mute_removes_a_channel(b):
    """A muted channel's notes never reach the chip; the others' still do,
    and unmuted it plays again."""
    b.open(f'?study&seed={SEED}&page=3000')
    wait_for('the sound', lambda: b.js('return nulvane.music') == 'loaded', 10)
    b.js('nulvane.play()')

    def key_ons(seconds):
        time.sleep(0.3)  # the mute's message and what was already rendered
        n = b.js('return nulvane.reportCount')
        first = reports_after(b, 1, n)[0]['keyOns']
        time.sleep(seconds)
        last = b.js('return nulvane.reports[nulvane.reports.length - 1].keyOns')
        return [y - x for x, y in zip(first, last)]

    counts = key_ons(2)
    busy = [ch for ch, c in enumerate(counts) if c > 0]
    assert len(busy) >= 2, counts
    ch = busy[0]
    b.js(f'nulvane.setMute({1 << ch})')
    muted = key_ons(2)
    assert muted[ch] == 0 and sum(muted) > 0, (ch, muted)
    b.js('nulvane.setMute(0)')
    assert key_ons(3)[ch] > 0
    return f'channel {ch + 1} muted'


def case_timeline_click_seeks(b):
    b.open()
    scenes = b.js('return nulvane.scenes')
    s = scenes[12]
    box = b.js('return (({left, top, width, height}) => [left, top, width, height])'
               '(document.getElementById("timeline").getBoundingClientRect())')
    total = b.js('return nulvane.total')
    x = box[0] + (s['start'] + s['end']) / 2 / total * box[2]
    b.driver.execute_cdp_cmd('Input.dispatchMouseEvent', {
        'type': 'mousePressed', 'x': x, 'y': box[1] + box[3] / 2, 'button': 'left',
        'clickCount': 1})
    b.driver.execute_cdp_cmd('Input.dispatchMouseEvent', {
        'type': 'mouseReleased', 'x': x, 'y': box[1] + box[3] / 2, 'button': 'left',
        'clickCount': 1})
    wait_for('the seek', lambda: s['start'] <= b.js('return nulvane.page') < s['end'], 10)
    text = b.js('return document.getElementById("sequencer-text").textContent')
    assert 'scene 12 of 32: text burst "Nulvane"' in text, text


def case_sharp_and_in_line_at_every_scale(b):
    """At whole and fractional device pixel ratios every picture is drawn at
    a whole number of device pixels a pixel, and the timeline is as wide as
    the picture, inside the left column."""
    b.open()
    try:
        for ratio in [1, 1.25, 1.5, 2, 3]:
            b.driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride', {
                'width': 1600, 'height': 1200, 'deviceScaleFactor': ratio, 'mobile': False})
            wait_for(f'the ratio {ratio}', lambda: b.js('return devicePixelRatio') == ratio, 5)
            b.js('dispatchEvent(new Event("resize"))')
            bad = b.js('''
                const r = devicePixelRatio, bad = [];
                for (const c of document.querySelectorAll("canvas")) {
                  const box = c.getBoundingClientRect();
                  for (const [device, pixels] of [[box.width * r, c.width], [box.height * r, c.height]]) {
                    const k = device / pixels;
                    if (Math.abs(k - Math.round(k)) > 0.01 || Math.round(k) < 1) bad.push([c.id, device, pixels]);
                  }
                }
                const s = document.getElementById("screen").getBoundingClientRect();
                const t = document.getElementById("timeline");
                const tb = t.getBoundingClientRect();
                if (Math.abs(tb.width - s.width) > 0.5) bad.push(["timeline width", tb.width, s.width]);
                if (Math.abs(tb.width * r - t.width) > 0.5) bad.push(["timeline pixels", tb.width * r, t.width]);
                const left = document.getElementById("left").getBoundingClientRect();
                for (const e of document.querySelectorAll("#left *")) {
                  const eb = e.getBoundingClientRect();
                  if (eb.right > left.right + 0.5) bad.push([e.id || e.tagName, eb.right, left.right]);
                }
                return bad;''')
            assert not bad, (ratio, bad)
    finally:
        b.driver.execute_cdp_cmd('Emulation.clearDeviceMetricsOverride', {})


def case_normal_page_loads_nothing_of_the_study(b):
    b.driver.get(f'http://127.0.0.1:{b.port}/index.html')
    wait_for('the start screen', lambda: b.js('return window.nulvane && nulvane.phase') == 'start',
             20)
    loaded = b.js('return performance.getEntriesByType("resource").map((r) => r.name)')
    assert not any('study' in r for r in loaded), loaded
    link = b.js('const a = document.getElementById("studylink"); '
                'return [a.getAttribute("href"), getComputedStyle(a).display]')
    assert link[0] == '?study' and link[1] != 'none', link


CASES = [case_seek_every_scene, case_step, case_panels_match_dump,
         case_pause_freezes_pictures_and_sound, case_mute_removes_a_channel,
         case_timeline_click_seeks, case_sharp_and_in_line_at_every_scale,
         case_normal_page_loads_nothing_of_the_study]
if os.environ.get('NULVANE_STUDY_CASES'):
    CASES = [c for c in CASES if c.__name__ in os.environ['NULVANE_STUDY_CASES'].split(',')]


def main():
    return run_cases(CASES, Browser(), '', WORK, 'captures and dumps')


if __name__ == '__main__':
    sys.exit(main())
