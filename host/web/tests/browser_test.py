#!/usr/bin/python3
"""The web version in headless browsers, against the native capture.

    browser_test.py SITE_DIR NATIVE_BUILD_DIR [chromium|firefox]

SITE_DIR is the web build's output; NATIVE_BUILD_DIR holds nulvane-capture
and the helpers of host/web/tests. Chromium (the default) is driven through
chromedriver; Firefox over its Marionette protocol (marionette.py), with a
PulseAudio null sink of the test's own as its sound device, and runs the
cases that need none of Chromium's DevTools (a phone's screen, a key's
auto-repeat). Each case prints one line; the exit status is the number of
failed cases.
"""

import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time

from webtest import chromium, free_port, run_cases, start_server, wait_for

SITE, BUILD = sys.argv[1], sys.argv[2]
BROWSER = sys.argv[3] if len(sys.argv) > 3 else 'chromium'

CAPTURE = os.path.join(BUILD, 'nulvane-capture')
PAGE_HASHES = os.path.join(BUILD, 'host/web/tests/nulvane-page-hashes')
FM_SAMPLES = os.path.join(BUILD, 'host/web/tests/nulvane-fm-samples')
WORK = tempfile.mkdtemp(prefix='nulvane-web-test-')
CLOSING = ['C:\\>NULVANE', 'Nulvane in the Real Mode intro by Quarrymoth',
           "Code by Vessick '96", '', 'C:\\>']
# Not a whole multiple of the picture: the canvas must be 3x, centred.
VIEW_W, VIEW_H = 1000, 800
# A host name the browser resolves to 127.0.0.1: an insecure origin that
# never leaves loopback.
INSECURE_HOST = 'nulvane.test'


_captured = {}


def capture(args, frames_dir):
    """The capture's pages as hashes, its PNGs left in frames_dir; made once
    for the same arguments."""
    key = (tuple(args), frames_dir)
    if key in _captured:
        return _captured[key]
    subprocess.run([CAPTURE, '--quiet', '--frames', frames_dir] + args, check=True,
                   stdout=subprocess.DEVNULL, timeout=120)
    out = subprocess.run([PAGE_HASHES, frames_dir], check=True, capture_output=True,
                         text=True, timeout=120).stdout
    _captured[key] = out.split()
    return _captured[key]


def pictures():
    """The native pages of seed 7 at 60 pages a second, up to 9 s."""
    frames = os.path.join(WORK, 'pictures')
    capture(['--seed', '7', '--fps', '60', '--to', '9'], frames)
    return frames


def rgb(path):
    """Width, height and RGB bytes of a PNG, through ImageMagick."""
    size = subprocess.run(['identify', '-format', '%w %h', path], check=True,
                          capture_output=True, text=True, timeout=30).stdout.split()
    data = subprocess.run(['convert', path, '-depth', '8', 'rgb:-'], check=True,
                          capture_output=True, timeout=30).stdout
    return int(size[0]), int(size[1]), data


def serve(folder, address='127.0.0.1'):
    """A web server for folder on a port of its own: port, process and the
    path of its request log."""
    port = free_port()
    log = os.path.join(WORK, f'server-{port}.log')
    with open(log, 'w') as out:
        server = start_server(folder, port, out, address)
    return port, server, log


# WebDriver's key values for the keys the cases press.
KEY = {'Enter': '\ue007', 'Shift': '\ue008', 'Control': '\ue009', 'Alt': '\ue00a'}


class Page:
    """What the cases do with a browser, whichever it is; the browser's
    own part is in Chromium and Firefox below."""
    devtools = False  # a phone's screen and a key's auto-repeat

    def load(self, query='', port=None, path='index.html'):
        """Opens the page and waits until it has stopped loading."""
        self.get(f'http://127.0.0.1:{port or self.port}/{path}{query}')
        wait_for('the page', lambda: self.state('phase') not in (None, 'loading'), 20)

    def open(self, query=''):
        self.load(query)
        assert self.state('phase') == 'start', (self.state('phase'), self.state('error'))

    def state(self, expr):
        return self.js(f'return window.nulvane ? window.nulvane.{expr} : null')

    def click_start(self):
        self.click('#screen')
        wait_for('the show to start', lambda: self.state('phase') in ('running', 'text'), 10)

    def screenshot(self, name):
        # The page's own control and line may sit over the picture.
        hide = ("for (const id of ['fullscreen', 'status'])"
                "  document.getElementById(id).style.visibility = '%s'")
        self.js(hide % 'hidden')
        path = os.path.join(WORK, name)
        self.save_screenshot(path)
        self.js(hide % '')
        return path

    def status(self):
        return self.js("const s = document.getElementById('status');"
                       "return s.hidden ? '' : s.textContent")

    def canvas(self):
        return self.js("const r = document.getElementById('screen').getBoundingClientRect();"
                       "return [r.left, r.top, r.width, r.height];")

    def type(self, *chords):
        """Key presses: each a key's name in KEY or a character, or a tuple
        of them held together (('Alt', 'Enter'))."""
        self.press_keys([[KEY.get(k, k) for k in (c if isinstance(c, tuple) else (c,))]
                         for c in chords])

    def hide_for(self, seconds):
        """Another tab in front for `seconds`, then the page's own again."""
        show = self.window_handle()
        self.new_tab()
        time.sleep(seconds)
        self.close_tab(show)
        wait_for('the page to be seen', lambda: self.js('return document.visibilityState') ==
                 'visible', 5)

    def close(self):
        self.quit()
        self.server.terminate()
        self.server.wait(timeout=10)


class Chromium(Page):
    devtools = True

    def __init__(self):
        self.port, self.server, self.log = serve(SITE)
        # The insecure name is loopback, served from 127.0.0.1.
        self.driver = chromium(WORK, loopback_names=[INSECURE_HOST])
        self.view(VIEW_W, VIEW_H)

    def view(self, width, height, ratio=1, mobile=False):
        """The window's size in CSS pixels, its device pixel ratio, and
        whether it is a phone's (mobile emulation: a viewport meta is obeyed,
        the page can be zoomed)."""
        self.driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride', {
            'width': width, 'height': height, 'deviceScaleFactor': ratio, 'mobile': mobile})

    def get(self, url):
        self.driver.get(url)

    def js(self, script):
        return self.driver.execute_script(script)

    def click(self, css):
        self.driver.find_element('css selector', css).click()

    def press_keys(self, chords):
        from selenium.webdriver.common.action_chains import ActionChains
        actions = ActionChains(self.driver)
        for chord in chords:
            for k in chord:
                actions.key_down(k)
            for k in reversed(chord):
                actions.key_up(k)
        actions.perform()

    def key(self, kind, repeat=False):
        """Enter going down (keyDown, autoRepeat for the keyboard's repeats)
        or up, as the browser's input sees it."""
        event = {'type': kind, 'key': 'Enter', 'code': 'Enter', 'windowsVirtualKeyCode': 13,
                 'nativeVirtualKeyCode': 13, 'autoRepeat': repeat}
        if kind == 'keyDown':
            event['text'] = '\r'
        self.driver.execute_cdp_cmd('Input.dispatchKeyEvent', event)

    def save_screenshot(self, path):
        self.driver.save_screenshot(path)

    def window_handle(self):
        return self.driver.current_window_handle

    def new_tab(self):
        self.driver.switch_to.new_window('tab')

    def close_tab(self, back_to):
        self.driver.close()
        self.driver.switch_to.window(back_to)

    def quit(self):
        self.driver.quit()


class NullSink:
    """A PulseAudio server of the test's own with a null sink as its only
    device, in a runtime folder of its own, so that the browser has a sound
    device that plays nothing anywhere."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(dir=WORK, prefix='pulse-')
        self.socket = os.path.join(self.folder, 'native')
        env = {'PATH': os.environ.get('PATH', '/usr/bin:/bin'), 'HOME': self.folder}
        for var, sub in [('XDG_RUNTIME_DIR', 'run'), ('PULSE_RUNTIME_PATH', 'run'),
                         ('PULSE_STATE_PATH', 'state'), ('XDG_CONFIG_HOME', 'config')]:
            env[var] = os.path.join(self.folder, sub)
            os.makedirs(env[var], mode=0o700, exist_ok=True)
        self.log = os.path.join(self.folder, 'pulseaudio.log')
        with open(self.log, 'w') as out:
            self.process = subprocess.Popen(
                ['pulseaudio', '-n', '--daemonize=no', '--exit-idle-time=-1',
                 '--use-pid-file=no', '--disable-shm=yes', '--log-target=stderr',
                 '--load=module-null-sink sink_name=nulvane_test',
                 f'--load=module-native-protocol-unix socket={self.socket} auth-anonymous=1'],
                env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=out)
        wait_for('the PulseAudio null sink', lambda: os.path.exists(self.socket) or
                 self.process.poll() is not None, 10)
        assert self.process.poll() is None, f'pulseaudio ended: see {self.log}'
        self.server = f'unix:{self.socket}'

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


class Firefox(Page):
    def __init__(self):
        from marionette import Marionette
        self.port, self.server, self.log = serve(SITE)
        self.sink = NullSink()
        profile = tempfile.mkdtemp(dir=WORK, prefix='firefox-')
        # Marionette's port: one of this machine's, taken and let go just
        # before Firefox binds it.
        self.marionette_port = free_port()
        # Nothing Firefox does on its own leaves this machine: every request
        # but the test's goes to a proxy on a loopback port that is taken
        # and never answers; the test's own (127.0.0.1 and the insecure
        # name, which localDomains maps to loopback) are never proxied; and
        # its background services are off.
        self.dead = socket.socket()
        self.dead.bind(('127.0.0.1', 0))
        dead_port = self.dead.getsockname()[1]
        prefs = {
            'marionette.port': self.marionette_port,
            'network.dns.localDomains': INSECURE_HOST,
            # Any name Firefox looks up itself is loopback, asked of no
            # resolver.
            'network.dns.forceResolve': '127.0.0.1',
            'network.dns.offline-localhost': True,
            'network.proxy.type': 1,
            'network.proxy.share_proxy_settings': True,
            'network.proxy.http': '127.0.0.1', 'network.proxy.http_port': dead_port,
            'network.proxy.ssl': '127.0.0.1', 'network.proxy.ssl_port': dead_port,
            'network.proxy.no_proxies_on': INSECURE_HOST,
            'network.trr.mode': 5,
            'network.dns.disablePrefetch': True,
            'network.prefetch-next': False,
            'network.http.speculative-parallel-limit': 0,
            'network.captive-portal-service.enabled': False,
            'network.connectivity-service.enabled': False,
            'services.settings.server': f'http://127.0.0.1:{dead_port}/',
            'app.normandy.enabled': False,
            'app.update.auto': False,
            'browser.safebrowsing.malware.enabled': False,
            'browser.safebrowsing.phishing.enabled': False,
            'browser.safebrowsing.downloads.enabled': False,
            'browser.shell.checkDefaultBrowser': False,
            'datareporting.policy.dataSubmissionEnabled': False,
            'datareporting.healthreport.uploadEnabled': False,
            'toolkit.telemetry.enabled': False,
            'extensions.update.enabled': False,
            'extensions.getAddons.cache.enabled': False,
            'dom.push.connection.enabled': False,
            'messaging-system.rsexperimentloader.enabled': False,
            'media.gmp-manager.url': f'http://127.0.0.1:{dead_port}/',
            'browser.newtabpage.enabled': False,
            'browser.startup.homepage_override.mstone': 'ignore',
            # As Chromium's --autoplay-policy: the page's gesture is a
            # click the test makes, which Firefox counts as one anyway.
            'media.autoplay.default': 0,
            # Fullscreen from a key the test sends.
            'full-screen-api.allow-trusted-requests-only': False,
            # Whole-millisecond timers would blur the sound's drift.
            'privacy.reduceTimerPrecision': False,
        }
        with open(os.path.join(profile, 'user.js'), 'w') as f:
            for name, value in prefs.items():
                f.write(f'user_pref({json.dumps(name)}, {json.dumps(value)});\n')
        env = dict(os.environ, MOZ_HEADLESS='1', PULSE_SERVER=self.sink.server,
                   HOME=profile, XDG_RUNTIME_DIR=profile)
        env.pop('DISPLAY', None)
        self.browser_log = os.path.join(profile, 'firefox.log')
        with open(self.browser_log, 'w') as out:
            self.process = subprocess.Popen(
                ['firefox-esr', '--headless', '--marionette', '--no-remote', '--profile', profile],
                env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=out)
        try:
            self.m = Marionette(self.marionette_port)
            self.m.new_session()
            self.view(VIEW_W, VIEW_H)
        except BaseException:
            self.process.kill()
            self.process.wait()
            self.sink.stop()
            self.server.terminate()
            print(f'Firefox did not start: see {self.browser_log}', flush=True)
            raise

    def view(self, width, height):
        """The page's viewport at width x height CSS pixels: the window's
        size less what its toolbars take."""
        self.m.set_window_rect(width, height)
        inner = self.m.execute('return [innerWidth, innerHeight]')
        self.m.set_window_rect(2 * width - inner[0], 2 * height - inner[1])
        wait_for(f'a {width}x{height} viewport',
                 lambda: self.m.execute('return [innerWidth, innerHeight]') == [width, height], 5)

    def get(self, url):
        self.m.get(url)

    def js(self, script):
        return self.m.execute(script)

    def click(self, css):
        self.m.click(css)

    def press_keys(self, chords):
        self.m.keys(*chords)

    def save_screenshot(self, path):
        self.m.screenshot(path)

    def window_handle(self):
        return self.m.window_handle()

    def new_tab(self):
        self.m.switch_to(self.m.new_tab())

    def close_tab(self, back_to):
        self.m.close_window()
        self.m.switch_to(back_to)

    def quit(self):
        self.m.quit()
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.sink.stop()
        self.dead.close()


Browser = Firefox if BROWSER == 'firefox' else Chromium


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
    frames = pictures()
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
            b.click('#screen')
        b.js('window.nulvane.release()')
    wait_for('the text screen', lambda: b.state('phase') == 'text', 10)
    assert b.state('textRows') == CLOSING, b.state('textRows')
    assert len(b.state('pageHashes')) <= holds[-1] + 3, 'the click did not end the show'

    # The text screen's canvas (640x400) follows the window and the device
    # pixel ratio: 3 device pixels a pixel at 2000x1600, 1 at 700x500.
    if not b.devtools:
        return
    for w, h, dpr, want in [(1000, 800, 2, [20, 100, 960, 600]),
                            (700, 500, 1, [30, 50, 640, 400])]:
        b.view(w, h, dpr)
        wait_for(f'the layout at {w}x{h}@{dpr}', lambda: b.canvas() == want, 5)
    b.view(VIEW_W, VIEW_H)


def run_virtual(b, query, timeout, start_key=None):
    b.open(query)
    if start_key:
        b.type(start_key)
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
                                         start_key='Enter')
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

    b.type('Shift', 'Control', 'Alt', ('Alt', 'Enter'))
    fullscreen = "return !!document.fullscreenElement"
    wait_for('fullscreen from Alt+Enter', lambda: b.js(fullscreen), 5)
    b.click('#fullscreen')
    wait_for('the control to leave fullscreen', lambda: not b.js(fullscreen), 5)
    time.sleep(0.3)
    assert b.state('phase') == 'running', 'a host key or the control ended the show'
    b.type('x')
    wait_for('the text screen', lambda: b.state('phase') == 'text', 10)
    assert b.state('textRows') == CLOSING, b.state('textRows')
    wait_for('the music to stop', lambda: b.state('music') == 'stopped', 5)
    return f"{frames} frames at {samples['rate']} Hz"


def overlap(a, b):
    """Whether two [left, top, width, height] boxes share any area."""
    return (a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and
            a[1] < b[1] + b[3] and b[1] < a[1] + a[3])


def case_layouts(b):
    """A desktop window, then a phone upright, turned and upright again:
    each a whole multiple of the page in device pixels, centred, block for
    block the native page, the page never zoomed out. Windows smaller than
    the picture get it whole, scaled down to fit and smoothed; on the text
    screen there, the controls keep clear of the text and of each other."""
    page = os.path.join(pictures(), '000480.png')
    b.open('?clock=virtual&fps=60&seed=7&hold=480')
    # No sound: the page's line about it must find room too.
    b.js('delete window.AudioContext; delete window.webkitAudioContext;')
    b.click_start()
    wait_for('page 480', lambda: b.state('held') == 480, 30)
    viewport = ('return [innerWidth, innerHeight, visualViewport.scale,'
                'getComputedStyle(document.getElementById("screen")).imageRendering]')
    # Phones whose whole multiple is no whole number of CSS pixels, in
    # Chrome's 1/64 steps or at all (1280/3 is 426.656 there, painted 1279
    # device pixels wide): the picture must still be the native page's
    # block for block.
    phones = [(800, 360, 3, True, 4), (915, 412, 2.625, True, 4), (851, 393, 2.75, True, 4),
              (892, 412, 3.5, True, 6), (412, 892, 3.5, True, 4), (360, 640, 3, True, 3),
              (393, 851, 2.75, True, 3), (412, 915, 2.625, True, 3)]
    for w, h, ratio, mobile, k in [(1000, 800, 1, False, 3), (375, 667, 2, True, 2),
                                   (667, 375, 2, True, 3), (375, 667, 2, True, 2),
                                   (601, 500, 1.25, False, 2), (334, 556, 3, True, 3)] + phones:
        b.view(w, h, ratio, mobile)
        where = f'{w}x{h}@{ratio}'
        wait_for(f'the layout at {where}', lambda: abs(b.state('picture')[2] - 320 * k / ratio) <
                 1e-3 and abs(b.state('picture')[3] - 240 * k / ratio) < 1e-3, 5)
        assert b.state('scale') == k, (where, b.state('scale'))
        assert b.js(viewport)[:3] == [w, h, 1] and b.js(viewport)[3] != 'auto', \
            (where, b.js(viewport))
        # The canvas on a whole device pixel and a whole CSS pixel, the
        # picture in it on a whole device pixel, centred to within one (at
        # 1.25 whole CSS pixels are whole device pixels every 4th).
        c = b.canvas()
        assert c[0] == int(c[0]) and c[1] == int(c[1]) and c[0] * ratio == int(c[0] * ratio), \
            (where, c)
        r = b.state('picture')
        left, top = round(r[0] * ratio), round(r[1] * ratio)
        assert abs(left - r[0] * ratio) < 1e-3 and abs(top - r[1] * ratio) < 1e-3, (where, r)
        off = 1 if ratio == int(ratio) else 2
        assert abs(r[0] + r[2] / 2 - w / 2) <= off and abs(r[1] + r[3] / 2 - h / 2) <= off, \
            (where, r)
        check_blocks(b.screenshot(f'layout-{where}.png'), page, k, left, top)

    def fits(where, width, height, picture_w, picture_h):
        """The canvas inside the window, centred, its picture's shape, and
        where it is scaled down, as large as fits."""
        aspect = picture_w / picture_h
        r = b.canvas()
        assert r[0] >= 0 and r[1] >= 0 and r[0] + r[2] <= width + 0.01 and \
            r[1] + r[3] <= height + 0.01, (where, r)
        assert abs(r[0] + r[2] / 2 - width / 2) <= 1 and abs(r[1] + r[3] / 2 - height / 2) <= 1, \
            (where, r)
        assert max(r[2], r[3] * aspect) - min(r[2], r[3] * aspect) <= 1, (where, r)
        assert r[2] >= picture_w or min(width - r[2], height - r[3]) <= 1, \
            (where, 'not as large as fits', r)
        return r

    small = [(300, 200), (200, 150), (160, 120)]
    for w, h in small:
        b.view(w, h)
        # The scale is below 1 from the size before already: wait for the
        # canvas to have been laid out for this one.
        wait_for(f'the layout at {w}x{h}', lambda: b.state('scale') < 1 and
                 b.canvas()[2] <= w + 0.01 and b.canvas()[3] <= h + 0.01, 5)
        fits(f'{w}x{h}', w, h, 320, 240)
        assert b.js(viewport)[3] == 'auto', (w, h, b.js(viewport))
    b.type('x')
    b.js('window.nulvane.release()')
    wait_for('the text screen', lambda: b.state('phase') == 'text', 10)
    for w, h in [(VIEW_W, VIEW_H)] + small:
        b.view(w, h)
        where = f'{w}x{h}'
        wait_for(f'the text screen\'s layout at {where}',
                 lambda: b.canvas()[2] == min(640, w, h * 640 / 400), 5)
        r = fits(where, w, h, 640, 400)
        rows = b.state('textRows')
        text = [r[0], r[1], r[2] / 80 * max(map(len, rows)), r[3] / 25 * len(rows)]
        boxes = {}
        for name in ('again', 'fullscreen', 'status'):
            box = b.js(f"const e = document.getElementById('{name}');"
                       "const r = e.getBoundingClientRect();"
                       "return e.hidden ? null : [r.left, r.top, r.width, r.height];")
            assert box, f'{name} is not shown'
            assert box[0] >= 0 and box[1] >= 0 and box[0] + box[2] <= w + 0.5 and \
                box[1] + box[3] <= h + 0.5, (where, name, box, 'outside the window')
            assert not overlap(box, text), (where, name, box, 'covers the text', text)
            for other, o in boxes.items():
                assert not overlap(box, o), (where, name, 'covers', other)
            boxes[name] = box
    b.view(VIEW_W, VIEW_H)


def case_hidden_tab(b):
    """Another tab in front for 3 s: the show's clock and the sound both
    stop for that time and go on together when the page is seen again."""
    b.open('?seed=0')
    b.click_start()
    wait_for('the music', lambda: b.state('music') == 'playing', 10)
    time.sleep(1)
    now = ('return [performance.now(), nulvane.showClockMs(), nulvane.soundSeconds() * 1000,'
           'nulvane.hiddenMs, nulvane.frames.count]')
    before = b.js(now)
    b.hide_for(3)
    wait_for('the show\'s clock to go on', lambda: b.state('showClockRunning()'), 10)
    time.sleep(1)
    after = b.js(now)
    wall, clock, sound, hidden, pages = [a - z for a, z in zip(after, before)]
    assert hidden > 2500, f'hidden for {hidden:.0f} ms of {wall:.0f}'
    assert abs(clock - (wall - hidden)) < 50, \
        f'the show\'s clock moved {clock:.0f} ms in {wall:.0f} ms, {hidden:.0f} ms of it hidden'
    # Either going on alone would put them the hidden time apart; a loaded
    # machine's sound lags a little.
    assert abs(sound - clock) < hidden / 4, \
        f'the sound moved {sound:.0f} ms while the show\'s clock moved {clock:.0f} ms'
    assert pages > 20, f'{pages} pages since'

    # Many short hides: each one's stop and start of the sound must not
    # move it against the show's clock, since the moves add up. One reading
    # of the sound's time is off by up to a device buffer (currentTime
    # moves a buffer at a time); the mean of many is not.
    def offset():
        readings = []
        for _ in range(20):
            readings.append(b.js('return nulvane.soundSeconds() * 1000 - nulvane.showClockMs()'))
            time.sleep(0.013)
        return sum(readings) / len(readings)

    drift = []
    for seconds, times in [(0.3, 5), (0.05, 25)]:
        before, hidden_before = offset(), b.state('hiddenMs')
        for _ in range(times):
            b.hide_for(seconds)
        # Firefox's context takes up to two seconds to start again.
        wait_for('the show\'s clock to go on', lambda: b.state('showClockRunning()'), 10)
        time.sleep(0.5)
        hidden_ = b.state('hiddenMs') - hidden_before
        assert hidden_ > seconds * times * 1000 * 0.8, f'hidden for {hidden_:.0f} ms'
        drift.append((f'{times} of {seconds} s', offset() - before))
    assert all(abs(d) < 10 for _, d in drift), 'the sound against the show\'s clock after ' + \
        ', '.join(f'{w}: {d:+.1f} ms' for w, d in drift)
    assert b.state('phase') == 'running'
    b.type('x')
    wait_for('the text screen', lambda: b.state('phase') == 'text', 10)
    return (f'{hidden / 1000:.1f} s hidden; clock {clock:.0f} ms, sound {sound:.0f} ms; after ' +
            ', '.join(f'{w} hidden the sound {d:+.1f} ms' for w, d in drift))


def case_replay_with_enter_held(b):
    """Enter pressed and held on the text screen: "Play again", whose
    repeats do not reach the new show; it runs to its key press as the
    first show did, page for page."""
    b.open('?clock=virtual&fps=60&seed=1&hashes=1&keyat=2&hold=5')
    b.click_start()
    wait_for('page 5', lambda: b.state('held') == 5, 30)
    b.js('window.nulvane.release()')
    wait_for('the text screen', lambda: b.state('phase') == 'text', 30)
    first = b.state('pageHashes')
    b.key('keyDown')
    wait_for('page 5 of the new show', lambda: b.state('held') == 5, 30)
    for _ in range(5):
        b.key('keyDown', repeat=True)
    b.js('window.nulvane.release()')
    wait_for('the text screen again', lambda: b.state('phase') == 'text', 30)
    b.key('keyUp')
    again = b.state('pageHashes')
    assert again == first, f'{len(again)} pages the second time, {len(first)} the first'
    return f'{len(first)} pages twice'


MOST = 10000
# What the page reads from its address is held word for word by the Node
# test of its modules (page_test.mjs); here, that a refusal is the line on
# the start screen and starts no show, and that the longest address the
# page takes gets through a browser.
PARAMETERS = [
    # (query, the line's fault, or None for a query the page takes)
    ('clock=virtual&fps=0', "fps takes a whole number from 1 to 1000, not '0'"),
    ('keyat=20', 'keyat needs clock=virtual'),
    ('speed=2', "The page takes no parameter 'speed'"),
    ('clock=virtual&keyat=' + ','.join(['1'] * (MOST + 1)),
     f'keyat takes at most {MOST} show times, not {MOST + 1}'),
    ('clock=virtual&fps=1000&seed=4294967295&keyat=0,3599.5&hold=0,4294967295&memory=1048576'
     '&hashes=0&samples=4800000', None),
    ('clock=virtual&keyat=' + ','.join(['1.5'] * MOST) + '&hold=' + ','.join(['7'] * MOST), None),
    ('clock=real&seed=0', None),
]


def case_parameters(b):
    """Each value the page does not take: one line on the start screen
    naming the parameter and what it takes, and no show, neither by a click
    nor by a key. The page's ?help is the README's list."""
    for query, fault in PARAMETERS:
        b.load('?' + query)
        shown = query if len(query) < 60 else query[:60] + '...'
        if fault is None:
            assert b.state('phase') == 'start' and b.state('error') is None, \
                (shown, b.state('error'))
            continue
        assert b.state('phase') == 'refused', (shown, b.state('phase'))
        assert b.state('error') in b.status(), (shown, b.state('error'))
        sentence = fault if fault.startswith('The page') else f"The page's {fault}"
        assert b.status() == f'{sentence}. ?help lists what the page takes.', (shown, b.status())
    b.load('?clock=virtual&fps=0')
    b.click('#screen')
    b.type('x')
    assert b.state('phase') == 'refused', 'a refused page started the show'

    b.load('?help')
    assert b.state('phase') == 'help'
    text = b.js("return document.getElementById('help').textContent")
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'README.md')) as f:
        readme = f.read()
    block = '\n'.join('    ' + line if line else '' for line in text.split('\n'))
    assert block in readme, 'the README does not list the page\'s ?help as it is'
    for name in ('clock', 'fps', 'seed', 'keyat', 'hold', 'hashes', 'memory', 'samples'):
        assert f'\n  {name}=' in text, f'?help does not list {name}'
    return f'{len(PARAMETERS)} queries'


def case_sound_failure(b):
    """The sound's player failing as it starts (its constructor throws):
    the show runs silently, with the one line saying so."""
    b.open('?clock=virtual&keyat=1')
    b.js("""const Node = window.AudioWorkletNode;
            window.AudioWorkletNode = class extends Node {
              constructor(context, name, options) {
                options.processorOptions.captureFrames = -1;
                super(context, name, options);
              }
            };""")
    b.click_start()
    assert b.state('music') == 'silent', b.state('music')
    assert b.status() == 'No sound (its player failed): the show runs silently.', b.status()
    wait_for('the text screen', lambda: b.state('phase') == 'text', 30)
    assert b.state('textRows') == CLOSING, b.state('textRows')


def case_serving(b):
    """Served from a subfolder, no icon is asked for; a file missing from
    the server is named in the page's one line with the server's answer;
    opened as a file, the page says in one line that it must be served, and
    how."""
    root = os.path.join(WORK, 'served')
    os.makedirs(root)
    os.symlink(os.path.abspath(SITE), os.path.join(root, 'sub'))
    missing = [
        ('nulvane-show.wasm', 'The show cannot start: nulvane-show.wasm did not load '
                              '(404 File not found).'),
        ('nulvane-show.js', 'The show cannot start: nulvane-show.js did not load '
                            '(404 File not found).'),
        ('nulvane-fm.wasm', 'No sound (nulvane-fm.wasm did not load: 404 File not found): '
                            'the show runs silently.'),
    ]
    for name, _ in missing:
        folder = os.path.join(root, 'without-' + name)
        os.makedirs(folder)
        for other in os.listdir(SITE):
            if other != name:
                os.symlink(os.path.abspath(os.path.join(SITE, other)), os.path.join(folder, other))
    # A module cut short is damaged, not a browser without SIMD.
    folder = os.path.join(root, 'without-' + 'the whole module')
    os.makedirs(folder)
    for other in os.listdir(SITE):
        if other != 'nulvane-show.wasm':
            os.symlink(os.path.abspath(os.path.join(SITE, other)), os.path.join(folder, other))
    with open(os.path.join(SITE, 'nulvane-show.wasm'), 'rb') as f:
        cut = f.read()[:100000]
    with open(os.path.join(folder, 'nulvane-show.wasm'), 'wb') as f:
        f.write(cut)
    missing.append(('the whole module', "The show cannot start: the server's nulvane-show.wasm is "
                    'damaged (100000 bytes): build the site again.'))
    port, server, log = serve(root)
    try:
        b.load(port=port, path='sub/index.html')
        assert b.state('phase') == 'start', b.state('phase')
        for name, want in missing:
            b.get(f'http://127.0.0.1:{port}/without-{name}/index.html')
            if name == 'nulvane-fm.wasm':
                wait_for('the start screen', lambda: b.state('phase') == 'start', 20)
                b.click_start()
            line = wait_for(f'the line about {name}', b.status, 20)
            assert line == want, line
            # A show that cannot start says so in its phase too.
            if name != 'nulvane-fm.wasm':
                assert b.state('phase') == 'failed', (name, b.state('phase'))
        b.open()  # and at the server's root
    finally:
        server.terminate()
        server.wait(timeout=10)
    for path in (log, b.log):
        with open(path) as f:
            asked = [line for line in f if '"GET ' in line]
        assert asked and not any('favicon' in line for line in asked), asked

    b.get('file://' + os.path.abspath(os.path.join(SITE, 'index.html')))
    line = wait_for('the line about serving', b.status, 10)
    assert line.startswith('This page must be served by a web server') and \
        './run web' in line and 'python3 -m http.server' in line, line
    assert b.state('phase') == 'unserved'

    # Over plain http from another machine browsers run no sound worklet:
    # the line says so, not that the browser has no sound. The other
    # machine is a name the browser maps to loopback (its resolver rules),
    # so the origin is an ordinary insecure one while every byte stays on
    # 127.0.0.1; http://127.0.0.1 itself counts as secure.
    port, server, _ = serve(SITE)
    try:
        b.get(f'http://{INSECURE_HOST}:{port}/index.html?clock=virtual&keyat=1')
        wait_for('the start screen', lambda: b.state('phase') == 'start', 20)
        assert not b.js('return window.isSecureContext'), \
            f'{INSECURE_HOST} was taken for a secure origin'
        b.click_start()
        line = b.status()
        assert line == 'No sound (the page is not served over https): the show runs silently.', line
    finally:
        server.terminate()
        server.wait(timeout=10)

def case_music_starts(b):
    """Loaded and clicked ten times: the music starts every time, however
    long the browser's sound device takes to start, and the show starts
    with it."""
    waits = []
    for _ in range(10):
        b.open('?seed=0')
        b.click_start()
        wait_for('the music', lambda: b.state('music') == 'playing', 20)
        assert b.status() == '', b.status()
        waits.append(b.state('soundWaitMs'))
    return 'the sound started in ' + ', '.join(f'{w:.0f}' for w in waits) + ' ms'


# A context that the browser holds off: for `ms` milliseconds (None:
# for ever), with its resume() refused if `refuse`.
HELD_CONTEXT = """
  const Real = window.AudioContext;
  window.AudioContext = class extends Real {
    constructor(options) {
      super(options);
      this.held = true;
      if (%(ms)s !== null) setTimeout(() => {
        this.held = false;
        this.dispatchEvent(new Event('statechange'));
      }, %(ms)s);
    }
    get state() { return this.held ? 'suspended' : super.state; }
    resume() {
      if (%(refuse)s) return Promise.reject(new DOMException('no', 'NotAllowedError'));
      const started = super.resume();
      return this.held ? new Promise(() => {}) : started;
    }
  };"""


def case_sound_start(b):
    """A context that takes its time starts the music with the show (a
    line says the page waits for it); one the browser refuses leaves the
    show silent at once, saying so; one that never comes, until a click
    goes on without it."""
    b.open('?seed=0')
    b.js(HELD_CONTEXT % {'ms': 2500, 'refuse': 'false'})
    clicked = b.js('return performance.now()')
    b.click('#screen')
    line = wait_for('the waiting line', b.status, 2)
    assert line.startswith('Starting the sound...'), line
    wait_for('the music', lambda: b.state('music') == 'playing', 20)
    assert b.status() == '', b.status()
    waited = b.state('showStartedMs') - clicked
    assert waited >= 2400, f'the show started {waited:.0f} ms after the click, before the sound'

    b.open('?clock=virtual&keyat=1')
    b.js(HELD_CONTEXT % {'ms': 'null', 'refuse': 'true'})
    b.click_start()
    assert b.state('music') == 'silent', b.state('music')
    assert b.status() == 'No sound (the browser keeps it off): the show runs silently.', \
        b.status()

    b.open('?clock=virtual&keyat=1')
    b.js(HELD_CONTEXT % {'ms': 'null', 'refuse': 'false'})
    b.click('#screen')
    wait_for('the waiting line', lambda: b.status().startswith('Starting the sound...'), 2)
    time.sleep(0.5)
    assert b.state('phase') == 'starting', b.state('phase')
    b.click('#screen')
    wait_for('the show', lambda: b.state('phase') in ('running', 'text'), 5)
    assert b.status() == 'No sound (skipped): the show runs silently.', b.status()
    wait_for('the text screen', lambda: b.state('phase') == 'text', 30)
    return f'waited {waited:.0f} ms for a context held 2500 ms'


CASES = [case_pictures, case_whole_show, case_key, case_out_of_memory, case_music_and_keys,
         case_music_starts, case_sound_start, case_layouts, case_hidden_tab,
         case_replay_with_enter_held, case_parameters, case_sound_failure, case_serving]
# What Firefox cannot do without Chromium's DevTools: a phone's screen and
# pixel ratio, a key's auto-repeat.
NEEDS_DEVTOOLS = {case_layouts, case_replay_with_enter_held}
if BROWSER != 'chromium':
    CASES = [c for c in CASES if c not in NEEDS_DEVTOOLS]
if os.environ.get("NULVANE_WEB_CASES"):
    CASES = [c for c in CASES if c.__name__ in os.environ["NULVANE_WEB_CASES"].split(",")]


def main():
    # Stopped by a time limit: close the browser, its sound server and the
    # web servers on the way out rather than leave them running.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    return run_cases(CASES, Browser(), f'{BROWSER} ', WORK, 'screenshots and captures')


if __name__ == '__main__':
    sys.exit(main())
