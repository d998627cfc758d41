#!/usr/bin/python3
"""Figures for the web page's study mode, measured in one run on this
machine, in headless Chromium:

    study_bench.py SITE_DIR NATIVE_BUILD_DIR

- the main thread's load (the profiler's samples that are not idle, over
  five seconds) playing in study mode with every panel open, against the
  normal page playing at 60 pages a second, and their ratio;
- the seek to the last scene from the first page (the show run from its
  start to there), and to the first page and one page back from the last
  scene (a restart each), best and median of several;
- how long the sound worklet takes to replay the music's register writes
  up to the last scene;
- the gzip size of the normal page's files and of what only the study
  loads.
"""

import gzip
import os
import shutil
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests'))
SITE = sys.argv[1]
import study_test as st  # noqa: E402  (the same browser and server set-up)
from webtest import main_thread_busy  # noqa: E402

SEEKS = 7


def busy_percent(b, seconds=5):
    return main_thread_busy(b.driver, seconds)


def sizes():
    def gz(path):
        with open(path, 'rb') as f:
            return len(gzip.compress(f.read(), 9))
    # The study's own: its modules, its script (the bundle's on-demand part,
    # study-*.js) and study/.
    mine = lambda n: n.startswith('nulvane-study') or n.startswith('study')
    normal = sum(gz(os.path.join(SITE, n)) for n in os.listdir(SITE)
                 if os.path.isfile(os.path.join(SITE, n)) and not mine(n))
    study = [os.path.join(SITE, n) for n in os.listdir(SITE)
             if mine(n) and os.path.isfile(os.path.join(SITE, n))]
    study += [os.path.join(SITE, 'study', n) for n in os.listdir(os.path.join(SITE, 'study'))]
    extra = sum(gz(p) for p in study)
    print(f'sizes: the normal page {normal} bytes gzipped; the study adds {extra} '
          f'({len(study)} files, loaded only with ?study)')


def main():
    sizes()
    b = st.Browser()
    try:
        # The normal page at the browser's pace.
        b.driver.get(f'http://127.0.0.1:{b.port}/index.html')
        st.wait_for('the start screen', lambda: b.js('return window.nulvane.phase') == 'start', 20)
        b.driver.find_element('id', 'screen').click()
        st.wait_for('the show', lambda: b.js('return window.nulvane.phase') == 'running', 20)
        time.sleep(2)
        normal = busy_percent(b)

        b.open(f'?study&seed={st.SEED}&page=1500')
        shown = b.js('return [...document.querySelectorAll("#panels section")]'
                     '.filter((s) => !s.classList.contains("hidden")).length')
        b.js('nulvane.play()')
        time.sleep(1)
        p0, l0 = b.js('return [nulvane.page, nulvane.landings]')
        study = busy_percent(b)
        p1, l1 = b.js('return [nulvane.page, nulvane.landings]')
        b.js('nulvane.pause()')
        print(f'main thread busy: normal page {normal:.1f}%, study playing with all {shown} '
              f'panels open {study:.1f}% ({l1 - l0} landings, {(p1 - p0) / 5:.0f} pages a '
              f'second): study / normal = {study / normal:.2f}')

        last = b.js('return nulvane.sceneStarts[nulvane.sceneStarts.length - 1]')
        to_last, to_first, back = [], [], []
        for _ in range(SEEKS):
            b.call('nulvane.seek(0)')
            b.call(f'nulvane.seek({last})')
            to_last.append(b.js('return nulvane.lastSeekMs'))
            b.call('nulvane.seek(0)')
            to_first.append(b.js('return nulvane.lastSeekMs'))
            b.call(f'nulvane.seek({last + 10})')
            b.call('nulvane.step(-1)')
            back.append(b.js('return nulvane.lastSeekMs'))
        for name, t in [(f'to the last scene (page {last}) from page 0', to_last),
                        ('to page 0 from the last scene', to_first),
                        ('one page back in the last scene', back)]:
            print(f'seek {name}: best {min(t):.0f} ms, median {statistics.median(t):.0f} ms, '
                  f'worst {max(t):.0f} ms')

        st.wait_for('the sound', lambda: b.js('return nulvane.music') == 'loaded', 10)
        # Heard: from the seek asked for, while playing, to the first of the
        # worklet's reports (every 8 quanta, about 21 ms) with sound in it
        # played from the sought place: an upper bound by up to a report.
        heard = []
        for _ in range(5):
            b.call('nulvane.seek(2000)')
            b.js('nulvane.play()')
            time.sleep(1)
            heard.append(b.call(
                f'new Promise((done) => {{ const t0 = performance.now();'
                f'  let g = null; nulvane.seek({last}).then(() => {{ g = nulvane.soundSeeks; }});'
                f'  const poll = () => {{ const r = nulvane.reports.filter((q) => g !== null'
                f'    && q.generation === g && q.outPeak > 0); if (r.length) done(r[0].t - t0);'
                f'    else setTimeout(poll, 2); }}; poll(); }})'))
            b.js('nulvane.pause()')
        print(f'sound: the worklet replays the register writes up to page {last} in '
              f'{b.js("return nulvane.soughtMs")} ms; heard from there '
              f'{statistics.median(heard):.0f} ms (median of 5, worst {max(heard):.0f}) '
              'after the seek was asked for')
    finally:
        b.close()
        shutil.rmtree(st.WORK, ignore_errors=True)  # made when study_test was imported


if __name__ == '__main__':
    main()
