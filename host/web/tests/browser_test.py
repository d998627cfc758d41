#!/usr/bin/python3
"""The web version in headless Chromium, against the native capture.

    browser_test.py SITE_DIR NATIVE_BUILD_DIR

SITE_DIR is the web build's output; NATIVE_BUILD_DIR holds nulvane-capture
and the helpers of host/web/tests. Each case prints one line; the exit
status is the number of failed cases.
"""

import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import traceback

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

SITE, BUILD = sys.argv[1], sys.argv[2]
CAPTURE = os.path.join(BUILD, 'nulvane-capture')
PAGE_HASHES = os.path.join(BUILD, 'host/web/tests/nulvane-page-hashes')
FM_SAMPLES = os.path.join(BUILD, 'host/web/tests/nulvane-fm-samples')
WORK = tempfile.mkdtemp(prefix='nulvane-web-test-')
CLOSING = ['C:\\>NULVANE', 'Nulvane in the Real Mode intro by Quarrymoth',
           "Code by Vessick '96", '', 'C:\\>']
# Not a whole multiple of the picture: the canvas must be 3x, centred.
VIEW_W, VIEW_H = 1000, 800


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def wait_for(what, condition, timeout):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f'timed out after {timeout} s waiting for {what}')
        time.sleep(0.05)


def capture(args, frames_dir):
    subprocess.run([CAPTURE, '--quiet', '--frames', frames_dir] + args, check=True,
                   stdout=subprocess.DEVNULL, timeout=120)
    out = subprocess.run([PAGE_HASHES, frames_dir], check=True, capture_output=True,
                         text=True, timeout=120).stdout
    return out.split()


def rgb(path):
    """Width, height and RGB bytes of a PNG, through ImageMagick."""
    size = subprocess.run(['identify', '-format', '%w %h', path], check=True,
                          capture_output=True, text=True, timeout=30).stdout.split()
    data = subprocess.run(['convert', path, '-depth', '8', 'rgb:-'], check=True,
                          capture_output=True, timeout=30).stdout
    return int(size[0]), int(size[1]), data


class Browser:
    def __init__(self):
        self.port = free_port()
        self.server = subprocess.Popen(
            [sys.executable, '-m', 'http.server', '--bind', '127.0.0.1', str(self.port),
             '--directory', SITE], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        options = webdriver.ChromeOptions()
        options.binary_location = '/usr/bin/chromium'
        for flag in ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                     '--disable-background-networking', '--disable-component-update',
                     '--disable-sync', '--autoplay-policy=no-user-gesture-required',
                     '--user-data-dir=' + tempfile.mkdtemp(dir=WORK)]:
            options.add_argument(flag)
        if os.geteuid() == 0:
            options.add_argument('--no-sandbox')
        self.driver = webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)
        self.driver.set_page_load_timeout(30)
        self.driver.set_script_timeout(30)
        self.driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride', {
            'width': VIEW_W, 'height': VIEW_H, 'deviceScaleFactor': 1, 'mobile': False})
        wait_for('the web server', self.server_up, 10)

    def server_up(self):
        try:
            with socket.create_connection(('127.0.0.1', self.port), timeout=1):
                return True
        except OSError:
            return False

    def open(self, query=''):
        self.driver.get(f'http://127.0.0.1:{self.port}/index.html{query}')
        wait_for('the start screen', lambda: self.state('phase') == 'start', 20)

    def state(self, expr):
        return self.driver.execute_script(f'return window.nulvane ? window.nulvane.{expr} : null')

    def js(self, script):
        return self.driver.execute_script(script)

    def click_start(self):
        self.driver.find_element('id', 'screen').click()
        wait_for('the show to start', lambda: self.state('phase') in ('running', 'text'), 10)

    def screenshot(self, name):
        # The page's own control sits over the picture's corner.
        self.js("document.getElementById('fullscreen').style.visibility = 'hidden'")
        path = os.path.join(WORK, name)
        self.driver.save_screenshot(path)
        self.js("document.getElementById('fullscreen').style.visibility = ''")
        return path

    def close(self):
        self.driver.quit()
        self.server.terminate()
        self.server.wait(timeout=10)


def check_blocks(shot, page, k, left, top):
    """Every k x k block of the screenshot is the native page's pixel."""
    sw, sh, s = rgb(shot)
    pw, ph, p = rgb(page)
    assert (pw, ph) == (320, 240), (pw, ph)
    assert left + 320 * k <= sw and top + 240 * k <= sh, 'the canvas is off the screen'
    bad = 0
    for y in range(240):
        for x in range(320):
            want = p[3 * (y * 320 + x):3 * (y * 320 + x) + 3]
            for dy in range(k):
                row = (top + y * k + dy) * sw
                a = 3 * (row + left + x * k)
                if s[a:a + 3 * k] != want * k:
                    bad += 1
                    break
    assert bad == 0, f'{bad} of 76800 blocks differ from the native page ({shot} vs {page})'
    # Outside the canvas: black.
    for y in (0, top - 1, top + 240 * k, sh - 1):
        if 0 <= y < sh and not (top <= y < top + 240 * k):
            assert set(s[3 * y * sw:3 * (y + 1) * sw]) <= {0}, f'row {y} is not black'


def case_pictures(b):
    """Start screen, then the title, a dissolve and a later page, each one
    the native capture's page block for block at the whole scale."""
    holds = [0, 210, 480]
    frames = os.path.join(WORK, 'pictures')
    capture(['--seed', '7', '--fps', '60', '--to', '9'], frames)
    b.open(f'?clock=virtual&fps=60&seed=7&hashes=1&hold={",".join(map(str, holds))}')
    k = b.state('scale')
    assert k == 3, f'scale {k} for a {VIEW_W}x{VIEW_H} view'
    rect = b.js("const r = document.getElementById('screen').getBoundingClientRect();"
                "return [r.left, r.top, r.width, r.height];")
    left, top = (VIEW_W - 960) // 2, (VIEW_H - 720) // 2
    assert rect == [left, top, 960, 720], rect
    start = b.screenshot('start.png')
    w, h, s = rgb(start)
    lit = sum(1 for i in range(0, len(s), 3) if s[i:i + 3] != b'\0\0\0')
    assert lit > 5000, 'the start screen is blank'
    b.click_start()
    for page in holds:
        wait_for(f'page {page}', lambda: b.state('held') == page, 30)
        shot = b.screenshot(f'page{page}.png')
        check_blocks(shot, os.path.join(frames, f'{page:06d}.png'), k, left, top)
        if page == holds[-1]:
            # A click on the picture is a keystroke: the show ends at its next poll.
            b.driver.find_element('id', 'screen').click()
        b.js('window.nulvane.release()')
    wait_for('the text screen', lambda: b.state('phase') == 'text', 10)
    assert b.state('textRows') == CLOSING, b.state('textRows')
    assert len(b.state('pageHashes')) <= holds[-1] + 3, 'the click did not end the show'

    # The text screen's canvas (640x400) follows the window and the device
    # pixel ratio: 3 device pixels a pixel at 2000x1600, 1 at 700x500.
    for w, h, dpr, want in [(1000, 800, 2, [20, 100, 960, 600]),
                            (700, 500, 1, [30, 50, 640, 400])]:
        b.driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride', {
            'width': w, 'height': h, 'deviceScaleFactor': dpr, 'mobile': False})
        wait_for(f'the layout at {w}x{h}@{dpr}', lambda: b.js(
            "const r = document.getElementById('screen').getBoundingClientRect();"
            "return [r.left, r.top, r.width, r.height];") == want, 5)
    b.driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride', {
        'width': VIEW_W, 'height': VIEW_H, 'deviceScaleFactor': 1, 'mobile': False})


def run_virtual(b, query, timeout, start_key=None):
    b.open(query)
    if start_key:
        ActionChains(b.driver).send_keys(start_key).perform()
        wait_for('the show to start', lambda: b.state('phase') in ('running', 'text'), 10)
    else:
        b.click_start()
    wait_for('the end of the show', lambda: b.state('phase') == 'text', timeout)
    return b.state('pageHashes'), b.state('textRows'), b.state('exitStatus')


def case_whole_show(b):
    """The whole show on the virtual clock, page for page the capture's."""
    want = capture(['--seed', '7', '--fps', '10'], os.path.join(WORK, 'whole'))
    got, rows, exit_status = run_virtual(b, '?clock=virtual&fps=10&seed=7&hashes=1', 180)
    assert exit_status == 0, exit_status
    assert rows == CLOSING, rows
    assert len(got) == len(want), f'{len(got)} pages, the capture has {len(want)}'
    first = next((i for i, (g, w) in enumerate(zip(got, want)) if g != w), None)
    assert first is None, f'page {first} differs'
    return f'{len(got)} pages'


def case_key(b):
    """A key 20 s in, at 60 pages a second: the same pages, then the end.
    The show is started with a key, which must not reach it."""
    want = capture(['--seed', '3', '--fps', '60', '--key-at', '20'], os.path.join(WORK, 'key'))
    got, rows, exit_status = run_virtual(b, '?clock=virtual&fps=60&seed=3&hashes=1&keyat=20', 60,
                                         start_key=Keys.ENTER)
    assert exit_status == 0 and rows == CLOSING, (exit_status, rows)
    assert got == want, f'{len(got)} pages against {len(want)}; first difference at ' + str(
        next((i for i, (g, w) in enumerate(zip(got, want)) if g != w), min(len(got), len(want))))
    return f'{len(got)} pages'


def case_out_of_memory(b):
    """Too little memory: the run-time error's report on the text screen.
    With no Web Audio the page says so and runs silently."""
    b.open('?clock=virtual&memory=100')
    b.js('delete window.AudioContext; delete window.webkitAudioContext;')
    b.click_start()
    assert b.state('music') == 'silent', b.state('music')
    note = b.js("const s = document.getElementById('status'); return s.hidden ? '' : s.textContent")
    assert note == 'No sound in this browser: the show runs silently.', note
    wait_for('the error report', lambda: b.state('phase') == 'text', 30)
    rows, exit_status = b.state('textRows'), b.state('exitStatus')
    assert exit_status == 203, exit_status
    assert len(rows) == 4 and rows[1].startswith('Runtime error 203 at '), rows


def case_music_and_keys(b):
    """On the real clock: the worklet's samples are host/fm's for its rate
    and quantum; the host keys and the fullscreen control toggle fullscreen
    and leave the show running; a key ends it, the text screen shows the
    closing lines and the music stops."""
    frames = 48000
    b.open(f'?samples={frames}')
    b.click_start()
    assert b.state('music') in ('ready', 'playing'), b.state('music')
    samples = wait_for('the worklet\'s samples', lambda: b.state('samples'), 30)
    want = subprocess.run([FM_SAMPLES, str(samples['rate']), str(samples['quantum']),
                           str(frames)], check=True, capture_output=True, timeout=60).stdout
    got = b''.join((v & 0xFFFF).to_bytes(2, 'little') for v in samples['data'])
    assert len(got) == len(want), (len(got), len(want))
    assert any(want), 'the music is silent'
    assert got == want, 'the worklet\'s samples differ from host/fm\'s'

    actions = ActionChains(b.driver)
    for mod in (Keys.SHIFT, Keys.CONTROL, Keys.ALT):
        actions.key_down(mod).key_up(mod)
    actions.key_down(Keys.ALT).send_keys(Keys.ENTER).key_up(Keys.ALT)
    actions.perform()
    fullscreen = "return !!document.fullscreenElement"
    wait_for('fullscreen from Alt+Enter', lambda: b.js(fullscreen), 5)
    b.driver.find_element('id', 'fullscreen').click()
    wait_for('the control to leave fullscreen', lambda: not b.js(fullscreen), 5)
    time.sleep(0.3)
    assert b.state('phase') == 'running', 'a host key or the control ended the show'
    ActionChains(b.driver).send_keys('x').perform()
    wait_for('the text screen', lambda: b.state('phase') == 'text', 10)
    assert b.state('textRows') == CLOSING, b.state('textRows')
    wait_for('the music to stop', lambda: b.state('music') == 'stopped', 5)
    return f"{frames} frames at {samples['rate']} Hz"


CASES = [case_pictures, case_whole_show, case_key, case_out_of_memory, case_music_and_keys]
if os.environ.get("NULVANE_WEB_CASES"):
    CASES = [c for c in CASES if c.__name__ in os.environ["NULVANE_WEB_CASES"].split(",")]


def main():
    failed = 0
    browser = Browser()
    try:
        for case in CASES:
            started = time.monotonic()
            try:
                note = case(browser)
                print(f'ok   {case.__name__} ({time.monotonic() - started:.1f} s)'
                      + (f': {note}' if note else ''), flush=True)
            except Exception:  # report and go on with the next case
                failed += 1
                print(f'FAIL {case.__name__}', flush=True)
                traceback.print_exc()
    finally:
        browser.close()
    if failed:
        print(f'screenshots and captures kept in {WORK}', flush=True)
    else:
        shutil.rmtree(WORK, ignore_errors=True)
    return failed


if __name__ == '__main__':
    sys.exit(main())
