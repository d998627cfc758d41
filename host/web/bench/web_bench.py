#!/usr/bin/python3
"""Figures for the web version, measured in one run on this machine.

    web_bench.py SITE_DIR NATIVE_BUILD_DIR WEB_CMAKE_DIR

Prints the gzip size of the page's files, the time to the first picture,
the pace and main-thread load at 60 pages a second in headless Chromium,
that load against a bare canvas page's (a 320x240 picture put on a canvas
of the same size at every display refresh, measured the same way in the
same run, the two taken in turn), the wasm show's pace against the native
capture's for a whole virtual-clock show, and what yielding through
Asyncify costs (the same show built without it, run in the same browser).
"""

import gzip
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests'))
SITE, BUILD, WEB_CMAKE = sys.argv[1:4]
sys.argv = [sys.argv[0], SITE, BUILD]
import browser_test as bt  # noqa: E402  (the same browser and server set-up)
from webtest import main_thread_busy  # noqa: E402

RUNS = 3
PROFILE_S = 5

# The peer: a page that does the least the show's page does at every
# display refresh (a 320x240 picture put on a canvas shown at 3x), with
# nothing of the show.
PEER = """<!doctype html>
<html><head><meta charset="utf-8"><link rel="icon" href="data:,">
<style>html, body { margin: 0; background: #000; overflow: hidden; }
canvas { position: fixed; left: 20px; top: 40px; width: 960px; height: 720px;
         image-rendering: pixelated; }</style></head>
<body><canvas width="320" height="240"></canvas><script>
const context = document.querySelector('canvas').getContext('2d', { alpha: false });
const pixels = new Uint8ClampedArray(320 * 240 * 4);
let n = 0;
function frame() {
  const words = new Uint32Array(pixels.buffer);
  for (let i = 0; i < words.length; i += 97) words[i] = 0xFF000000 | (n * 2654435761 + i);
  context.putImageData(new ImageData(pixels, 320, 240), 0, 0);
  ++n;
  requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
</script></body></html>
"""


def sizes():
    total = 0
    for name in sorted(os.listdir(SITE)):
        # The study mode's files (study/, study-*.js, nulvane-study*) load
        # only with ?study.
        if not os.path.isfile(os.path.join(SITE, name)) or name.startswith(('nulvane-study', 'study')):
            continue
        with open(os.path.join(SITE, name), 'rb') as f:
            raw = f.read()
        z = len(gzip.compress(raw, 9))
        total += z
        print(f'  {name:24} {len(raw):8} bytes, {z:7} gzipped')
    print(f'  {"together":24} {"":8}        {total:7} gzipped ({total / 1024:.1f} KiB)')


def sync_site():
    env = dict(os.environ, NODE_PATH=os.environ.get('NODE_PATH', '/usr/share/nodejs'))
    subprocess.run(['cmake', '--build', WEB_CMAKE, '--target', 'nulvane-show-sync', '-j', '4'],
                   check=True, stdout=subprocess.DEVNULL, env=env, timeout=600)
    site = os.path.join(bt.WORK, 'sync-site')
    shutil.copytree(SITE, site)
    # The page loads nulvane-show.js and nulvane-show.wasm by those names.
    for ext in ('js', 'wasm'):
        shutil.copy(os.path.join(WEB_CMAKE, f'nulvane-show-sync.{ext}'),
                    os.path.join(site, f'nulvane-show.{ext}'))
    return site


def busy_share(b):
    """The share, in percent, of the profiler's main-thread samples over
    PROFILE_S seconds that are not idle."""
    return main_thread_busy(b.driver, PROFILE_S)


def whole_show_ms(b):
    b.open('?clock=virtual&fps=60&seed=7')
    b.click_start()
    bt.wait_for('the end of the show', lambda: b.state('phase') == 'text', 120)
    return b.state('showEndedMs') - b.state('showStartedMs')


def native_ms():
    best = None
    for _ in range(RUNS):
        t = time.perf_counter()
        subprocess.run([bt.CAPTURE, '--seed', '7', '--fps', '60', '--quiet'], check=True,
                       stdout=subprocess.DEVNULL, timeout=120)
        ms = (time.perf_counter() - t) * 1000
        best = ms if best is None else min(best, ms)
    return best


def main():
    print('page files:')
    sizes()
    b = bt.Browser()
    try:
        firsts = []
        for _ in range(RUNS):
            b.open()
            nav = b.js('const n = performance.getEntriesByType("navigation")[0];'
                       'return [n.loadEventEnd, n.domContentLoadedEventEnd];')
            firsts.append((b.state('firstPictureMs'), nav[0]))
        best = min(firsts)
        print(f'first picture (start screen): {best[0]:.0f} ms after navigation start '
              f'(load event {best[1]:.0f} ms); best of {RUNS}: '
              + ', '.join(f'{f:.0f}' for f, _ in firsts))

        b.open()
        b.click_start()
        t0 = b.state('showStartedMs')
        first_show = bt.wait_for('the first page', lambda: b.state('firstShowPictureMs'), 10)
        print(f'first page of the show: {first_show - t0:.0f} ms after the start')
        time.sleep(2)  # past the start-up (title and plasma pool)
        f0 = b.state('frames')
        time.sleep(10)
        f1 = b.state('frames')
        pages = f1['count'] - f0['count']
        wall = f1['lastMs'] - f0['lastMs']
        busy = f1['busyMs'] - f0['busyMs']
        print(f'real clock: {pages} pages in {wall / 1000:.2f} s = {pages / wall * 1000:.1f} pages/s; '
              f'main thread in the show {busy / wall * 100:.1f}% of the time '
              f'({busy / max(pages, 1):.2f} ms a page, longest {f1["longest"]:.1f} ms)')

        # The same from the browser's side, against the peer: the profiler's
        # share of main-thread samples that are not idle, the page and the
        # peer in turn, RUNS times each.
        peer_dir = os.path.join(bt.WORK, 'peer')
        os.makedirs(peer_dir)
        with open(os.path.join(peer_dir, 'index.html'), 'w') as f:
            f.write(PEER)
        peer_port, peer_server, _ = bt.serve(peer_dir)
        try:
            page_busy, peer_busy = [], []
            for _ in range(RUNS):
                b.open()
                b.click_start()
                time.sleep(2)  # past the start-up (title and plasma pool)
                page_busy.append(busy_share(b))
                b.get(f'http://127.0.0.1:{peer_port}/index.html')
                time.sleep(1)
                peer_busy.append(busy_share(b))
        finally:
            peer_server.terminate()
            peer_server.wait(timeout=10)
        page_mid, peer_mid = sorted(page_busy)[RUNS // 2], sorted(peer_busy)[RUNS // 2]
        print(f'main thread busy (profiler, {PROFILE_S} s each, in turn): the page '
              + ', '.join(f'{x:.1f}%' for x in page_busy) + '; a bare canvas page '
              + ', '.join(f'{x:.1f}%' for x in peer_busy)
              + f'; medians {page_mid:.1f}% against {peer_mid:.1f}%: '
              f'page/peer = {page_mid / peer_mid:.2f}')

        wasm = min(whole_show_ms(b) for _ in range(RUNS))
        native = native_ms()
        print(f'whole virtual-clock show (seed 7, 60 fps): wasm {wasm:.0f} ms, native '
              f'{native:.0f} ms: wasm/native = {wasm / native:.2f}')
    finally:
        b.close()

    sync = sync_site()
    site = bt.SITE
    bt.SITE = sync
    b = bt.Browser()
    try:
        sync_ms = min(whole_show_ms(b) for _ in range(RUNS))
    finally:
        b.close()
        bt.SITE = site
    a = os.path.getsize(os.path.join(SITE, 'nulvane-show.wasm'))
    s = os.path.getsize(os.path.join(sync, 'nulvane-show.wasm'))
    print(f'Asyncify: whole show {wasm:.0f} ms with it, {sync_ms:.0f} ms without '
          f'(ratio {wasm / sync_ms:.2f}); module {a} bytes against {s} '
          f'(+{(a - s) / s * 100:.0f}%)')


if __name__ == '__main__':
    try:
        main()
    finally:
        shutil.rmtree(bt.WORK, ignore_errors=True)
