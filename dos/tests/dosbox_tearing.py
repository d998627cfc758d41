#!/usr/bin/env python3
"""No torn pictures: DOSBox's display, recorded refresh by refresh.

NVTEST.EXE plays the show on the capture's virtual clock, so its pages are
the software PC's, with its pages waiting for the display as the real
program's do, at about a 486DX2-66's speed (26,800 cycles), where the show
makes pages several times faster than the display refreshes. DOSBox records
its display (its video capture, started with Ctrl+Alt+F5 through xdotool on
an X display of this test's own): a ZMBV AVI with one picture per refresh,
which ffmpeg decodes. Every recorded picture must be one whole page that the
program presented (or the black screen before the first), never bands of two
pages: each is looked up among the software PC's pages of the same show,
compared in the DAC's 6-bit colours.

    dosbox_tearing.py BUILD_DIR DOS_BUILD_DIR SEED:FPS [--no-wait]

--no-wait lets the pages go out as fast as they are made, as they did before
they waited, and only counts the torn pictures.
"""
import glob, hashlib, os, shutil, subprocess, sys, tempfile, time

from dosbox_pages import capture, result_of
from xserver import Xvfb, find_window

CYCLES = 26800
DOSBOX_SECONDS = 600
SIX_BITS = bytes(v >> 2 for v in range(256))  # 8-bit colour to the DAC's 6 bits
WIDTH, HEIGHT = 320, 240


def picture_hashes(source):
    """One hash for each picture ffmpeg decodes from `source`."""
    size = WIDTH * HEIGHT * 3
    p = subprocess.Popen(['ffmpeg', '-v', 'error', '-i', source, '-f', 'rawvideo',
                          '-pix_fmt', 'rgb24', '-'], stdout=subprocess.PIPE)
    hashes = []
    while True:
        picture = p.stdout.read(size)
        if len(picture) < size:
            break
        hashes.append(hashlib.blake2b(picture.translate(SIX_BITS), digest_size=16).digest())
    assert p.wait() == 0, f'ffmpeg could not decode {source}'
    return hashes


def video_size(avi):
    out = subprocess.run(['ffprobe', '-v', 'error', '-select_streams', 'v', '-show_entries',
                          'stream=width,height', '-of', 'csv=p=0', avi],
                         capture_output=True, text=True, check=True).stdout.strip()
    return tuple(map(int, out.split(',')))


def start_recording(env, window, dosbox, captures):
    """Ctrl+Alt+F5 until DOSBox has begun an AVI in `captures`. The window is
    there before DOSBox reads its keys, and on a loaded machine a second may
    not be enough; the file appears at the first picture after the key, so
    a key is given again only after seconds without one (a second key while
    recording would stop it)."""
    for _ in range(10):
        time.sleep(1)
        subprocess.run(['xdotool', 'key', '--window', window, 'ctrl+alt+F5'], env=env,
                       stderr=subprocess.DEVNULL, check=True)
        for _ in range(50):
            if glob.glob(os.path.join(captures, '*.avi')) or dosbox.poll() is not None:
                return
            time.sleep(0.1)
    raise AssertionError('dosbox_tearing: DOSBox did not start recording at Ctrl+Alt+F5')


def record(dos_build, folder, seed, fps, wait):
    """Runs NVTEST in DOSBox with its display recorded; returns RESULT.TXT."""
    os.makedirs(os.path.join(folder, 'capture'))
    shutil.copy(os.path.join(dos_build, 'NVTEST.EXE'), folder)
    with open(os.path.join(folder, 'LIST.TXT'), 'w') as f:
        f.write(f'{seed} {fps} {1 if wait else 0}\n')
    conf = os.path.join(folder, 'dosbox.conf')
    with open(conf, 'w') as f:
        f.write(f"""[dosbox]
captures={folder}/capture
[dos]
umb=false
[sdl]
output=surface
[cpu]
core=normal
cycles=fixed {CYCLES}
[mixer]
nosound=true
[autoexec]
mount c "{folder}"
c:
NVTEST
exit
""")
    log = os.path.join(folder, 'dosbox.log')
    with Xvfb('800x600x24', os.path.join(folder, 'xvfb.log')) as x:
        env = dict(x.env, SDL_AUDIODRIVER='dummy')
        with open(log, 'wb') as out:
            dosbox = subprocess.Popen(['dosbox', '-conf', conf, '-exit'], stdin=subprocess.DEVNULL,
                                      stdout=out, stderr=subprocess.STDOUT, env=env, cwd=folder)
        try:
            window = find_window(env, dosbox, 'DOSBox', log=log)
            start_recording(env, window, dosbox, os.path.join(folder, 'capture'))
            dosbox.wait(timeout=DOSBOX_SECONDS)
        finally:
            if dosbox.poll() is None:
                dosbox.kill()
                dosbox.wait()
    return result_of(folder)


def main():
    build, dos_build, show = sys.argv[1], sys.argv[2], sys.argv[3]
    wait = '--no-wait' not in sys.argv[4:]
    seed, fps = map(int, show.split(':'))
    with tempfile.TemporaryDirectory(prefix='nulvane-dos-tearing-') as work:
        dosdir = os.path.join(work, 'dos')
        result = record(dos_build, dosdir, seed, fps, wait)
        assert result['status'] == '0', result
        # The software PC's pages of the same show, with the same plasma count.
        native = os.path.join(work, 'pages')
        capture(build, seed, fps, native, int(result['plasmas']))
        pages = set(picture_hashes(os.path.join(native, '%06d.png')))
        assert len(pages) > 100, 'the capture wrote no pages'
        black = hashlib.blake2b(bytes(WIDTH * HEIGHT * 3), digest_size=16).digest()
        recorded = []
        for avi in sorted(glob.glob(os.path.join(dosdir, 'capture', '*.avi'))):
            if video_size(avi) == (WIDTH, HEIGHT):  # not the text screen
                recorded += picture_hashes(avi)
        assert recorded, 'no recording of the 320x240 screen: ' + ' '.join(
            os.listdir(os.path.join(dosdir, 'capture')))
        distinct = set(recorded)
        torn = [h for h in distinct if h not in pages and h != black]
        shown = len(distinct & pages)
        print(f'dosbox_tearing: seed {seed} fps {fps}, {CYCLES} cycles, pages '
              f'{"waiting for the display" if wait else "not waiting"}: {len(recorded)} '
              f'refreshes recorded, {len(distinct)} distinct pictures, {shown} of the '
              f'{result["pages"]} pages seen, {len(torn)} torn')
        assert shown > 300, 'too few of the pages were recorded'
        if wait and torn:
            sys.exit(f'dosbox_tearing: {len(torn)} recorded pictures are no page the program '
                     f'presented')


if __name__ == '__main__':
    main()
