#!/usr/bin/python3
"""nulvane --study in an X server of its own (Xvfb): it opens on the page
asked for, a click on the timeline and a step land on the capture's pages
(the picture in a screenshot against the capture's PNG, pixel block for
pixel block), and no key ends the show.

    study_e2e.py NULVANE NULVANE_CAPTURE

Exits 77 (skipped) without Xvfb, xdotool or ImageMagick.
"""

import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

NULVANE, CAPTURE = sys.argv[1], sys.argv[2]
SEED, FPS, SCALE = 7, 60, 2
# The picture's corner in the window: the left panel's padding.
LEFT, TOP = 8, 8
WORK = tempfile.mkdtemp(prefix='nulvane-study-e2e-')


def wait_for(what, condition, timeout):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f'timed out after {timeout} s waiting for {what}')
        time.sleep(0.1)


def run(*args, **kw):
    return subprocess.run(args, capture_output=True, text=True, timeout=60, **kw)


def rgb(path):
    size = run('identify', '-format', '%w %h', path).stdout.split()
    data = subprocess.run(['convert', path, '-depth', '8', 'rgb:-'], check=True,
                          capture_output=True, timeout=60).stdout
    return int(size[0]), int(size[1]), data


def capture_page(page):
    frames = os.path.join(WORK, f'capture-{page}')
    start = math.floor(page / FPS * 1e6) / 1e6
    subprocess.run([CAPTURE, '--quiet', '--seed', str(SEED), '--fps', str(FPS), '--frames', frames,
                    '--from', f'{start:.6f}', '--to', f'{(page + 2) / FPS:.6f}'],
                   check=True, stdout=subprocess.DEVNULL, timeout=120)
    return os.path.join(frames, '000000.png')


def main():
    for tool in ['Xvfb', 'xdotool', 'import', 'convert']:
        if not shutil.which(tool):
            print(f'skipped: no {tool}')
            return 77
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(['Xvfb', '-displayfd', str(write_fd), '-screen', '0', '1920x1200x24',
                             '-nolisten', 'tcp'], pass_fds=[write_fd], stderr=subprocess.DEVNULL)
    os.close(write_fd)
    display = os.read(read_fd, 64).decode().strip()
    os.close(read_fd)
    env = dict(os.environ, DISPLAY=f':{display}', SDL_AUDIODRIVER='dummy')
    show = None
    try:
        first = 1664
        show = subprocess.Popen([NULVANE, '--study', f'--seed={SEED}', f'--fps={FPS}',
                                 f'--page={first}', f'--scale={SCALE}'], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

        def window():
            out = run('xdotool', 'search', '--name', 'Nulvane in the Real Mode: study',
                      env=env).stdout.split()
            return out[0] if out else None

        wid = wait_for('the window', window, 20)

        def page():
            title = run('xdotool', 'getwindowname', wid, env=env).stdout
            m = re.search(r'page (\d+) of (\d+)', title)
            return (int(m.group(1)), int(m.group(2))) if m else None

        def differing_rows(shot, page_png):
            sw, sh, s = rgb(shot)
            pw, ph, p = rgb(page_png)
            assert (pw, ph) == (320, 240)
            bad = 0
            for y in range(240):
                for x in range(320):
                    want = p[3 * (y * 320 + x):3 * (y * 320 + x) + 3]
                    for dy in range(SCALE):
                        a = 3 * ((TOP + y * SCALE + dy) * sw + LEFT + x * SCALE)
                        if s[a:a + 3 * SCALE] != want * SCALE:
                            bad += 1
            return bad

        def check_picture(want_page):
            # The title names a page once it has been presented; a loaded
            # X server may still be showing the frame before, for a moment.
            page_png = capture_page(want_page)
            shot = os.path.join(WORK, f'window-{want_page}.png')
            deadline = time.monotonic() + 10
            while True:
                subprocess.run(['import', '-window', wid, shot], env=env, check=True, timeout=60)
                bad = differing_rows(shot, page_png)
                if bad == 0 or time.monotonic() > deadline:
                    break
                time.sleep(0.2)
            assert bad == 0, f'page {want_page}: {bad} rows of blocks differ ({shot})'

        wait_for('the first page', lambda: page() and page()[0] == first, 90)
        total = page()[1]
        check_picture(first)

        # A click in the timeline, three quarters along: that page, give or
        # take the width of a pixel.
        geometry = run('xdotool', 'getwindowgeometry', wid, env=env).stdout
        wx, wy = map(int, re.search(r'Position: (\d+),(\d+)', geometry).groups())
        # The timeline: below the picture, the buttons and the page line.
        timeline_y = TOP + 240 * SCALE + 4 + 22 + 18 + 20
        width = 320 * SCALE
        x = LEFT + width * 3 // 4
        run('xdotool', 'mousemove', str(wx + x), str(wy + timeline_y), 'click', '1', env=env)
        # Under the sanitizers a seek, which runs the show from its start,
        # takes seconds.
        wait_for('the seek', lambda: page() and page()[0] != first, 90)
        landed = page()[0]
        assert abs(landed - total * 3 // 4) <= total // width + 1, (landed, total)
        check_picture(landed)

        run('xdotool', 'mousemove', str(wx + 5), str(wy + 5), env=env)
        run('xdotool', 'key', '--window', wid, 'Right', env=env)
        wait_for('the step', lambda: (page() or [None])[0] == landed + 1, 90)
        check_picture(landed + 1)

        for key in ['Escape', 'q', 'Return', 'x']:
            run('xdotool', 'key', '--window', wid, key, env=env)
        time.sleep(1)
        assert show.poll() is None, f'a key ended the study: {show.stderr.read().decode()[-2000:]}'
        assert page()[0] == landed + 1
        print(f'ok: pages {first}, {landed} (the timeline), {landed + 1} (a step)')
        return 0
    except Exception:
        if show and show.poll() is not None:
            print(f'nulvane --study ended with status {show.returncode}:\n'
                  f'{show.stderr.read().decode()[-4000:]}', file=sys.stderr)
        raise
    finally:
        if show and show.poll() is None:
            show.terminate()
            show.wait(timeout=10)
        xvfb.terminate()
        xvfb.wait(timeout=10)
        shutil.rmtree(WORK, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
