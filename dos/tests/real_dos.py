#!/usr/bin/env python3
"""The DOS program under a real DOS kernel (FreeDOS) in QEMU and Bochs, with
and without memory managers and DPMI hosts.

Each configuration boots the kit's FreeDOS floppy with its own CONFIG.SYS
and AUTOEXEC.BAT, and a hard disk holding the programs, and runs in turn:
  - NULVANE.EXE, ended by a key once the show is on screen: the two closing
    lines and status 0, the music not silent (the emulator's sound file);
  - NVTEST.EXE, the page-dumping build: the chosen pages equal the
    software PC's (as in dosbox_pages.py), the FM chip found, interrupt 8
    given back;
  - HOLD.COM holding memory, then NULVANE.EXE: "Runtime error 203 at
    SSSS:OOOO." alone and status 203;
  - MEM before and after: the same free conventional memory, and a
    command run afterwards: DOS goes on working;
  - on Bochs, no fault or panic in its log but its shutdown port's.
The disks are made here with mtools from the kit in ../shared/dos-kit,
which is used in place and never copied into the repository.

    real_dos.py BUILD_DIR DOS_BUILD_DIR EMULATOR:CONFIG [EMULATOR:CONFIG ...]

EMULATOR is qemu or bochs; CONFIG a name from CONFIGS. Expected outcomes
are in CONFIGS too: a configuration the program refuses says so in one
line with status 2, and that line is what is checked.
"""
import concurrent.futures, math, os, re, shutil, socket, struct, subprocess, sys
import signal, tempfile, threading, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dosbox_pages import capture, chosen_pages, differing_pixels, read_png  # noqa: E402
from xserver import Xvfb  # noqa: E402

# The kit is a test tool beside the repository, never in it: NULVANE_DOS_KIT
# names it, or it is ../shared/dos-kit beside the clone, or the workplace's.
KIT_PLACES = [os.environ.get('NULVANE_DOS_KIT', ''),
              os.path.join(os.path.dirname(os.path.abspath(__file__)), '../../../shared/dos-kit'),
              '/work/shared/dos-kit']
KIT = next((k for k in KIT_PLACES if k and os.path.isfile(os.path.join(k, 'freedos/FD144.IMG'))),
           None)
SEED, FPS = 1996, 20
CLOSING = 'Nulvane in the Real Mode intro by Quarrymoth\r\nCode by Vessick \'96\r\n'
REFUSAL = ('cannot run in virtual-8086 mode without VCPI or DPMI: load a DPMI host (such as '
           'HDPMI32 -r) or start DOS without EMM386\r\n')

# name: (CONFIG.SYS lines, AUTOEXEC lines before the tests, free KB that
# MEM reports, what the program does: 'plays' or 'refuses', and what the
# show's two runs go through: '' or 'DROP ', which takes the 4 GB limits
# away from the timer interrupt every eighth tick, or 'NOFPU ')
CONFIGS = {
    'plain': ([], [], 499, 'plays', ''),
    'himemx': (['DEVICE=A:\\HIMEMX.EXE', 'DOS=HIGH'], [], 620, 'plays', ''),
    'jemm386': (['DEVICE=A:\\HIMEMX.EXE', 'DEVICE=A:\\JEMM386.EXE', 'DOS=HIGH,UMB'], [], 621,
                'plays', ''),
    'jemmex': (['DEVICE=A:\\JEMMEX.EXE NOEMS', 'DOS=HIGH,UMB'], [], 623, 'plays', ''),
    'hdpmi32': (['DEVICE=A:\\HIMEMX.EXE', 'DOS=HIGH'], ['HDPMI32 -r'], 610, 'plays', ''),
    'cwsdpmi': (['DEVICE=A:\\HIMEMX.EXE', 'DOS=HIGH'], ['CWSDPMI -p'], 577, 'plays', ''),
    'jemm386-hdpmi32': (['DEVICE=A:\\HIMEMX.EXE', 'DEVICE=A:\\JEMM386.EXE', 'DOS=HIGH,UMB'],
                        ['HDPMI32 -r'], 610, 'plays', ''),
    'plain-drop': ([], [], 499, 'plays', 'DROP '),
    # CR0.EM set: the program's test for a coprocessor must not loop on
    # interrupt 7.
    'plain-nofpu': ([], [], 499, 'plays', 'NOFPU '),
}
# What HOLD leaves the program: room for its image and a frame or two,
# never for the three frames.
LEFT_KB = 330

STATUS_BAT = r"""@echo off
if errorlevel 255 goto e255
if errorlevel 204 goto other
if errorlevel 203 goto e203
if errorlevel 3 goto other
if errorlevel 2 goto e2
if errorlevel 1 goto other
echo 0 > %1.ST
goto end
:e255
echo 255 > %1.ST
goto end
:e203
echo 203 > %1.ST
goto end
:e2
echo 2 > %1.ST
goto end
:other
echo other > %1.ST
:end
"""


def dos_lines(lines):
    return ''.join(l + '\r\n' for l in lines).encode()


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, **kw)


def make_disks(work, config, dos_build, tests=None):
    """The boot floppy and the hard disk; `tests` in place of the usual
    AUTOEXEC lines after the configuration's own."""
    config_sys, resident, free_kb, _, via = CONFIGS[config]
    floppy = os.path.join(work, 'a.img')
    shutil.copy(os.path.join(KIT, 'freedos/FD144.IMG'), floppy)
    os.chmod(floppy, 0o644)
    run(['mdel', '-i', floppy, '::/CONFIG.SYS', '::/AUTOEXEC.BAT', '::/README.TXT'])
    files = {
        'CONFIG.SYS': dos_lines(['FILES=20'] + config_sys),
        'AUTOEXEC.BAT': dos_lines(['@echo off', 'C:'] + resident + tests) if tests else dos_lines(
            ['@echo off', 'C:'] + resident + ['MEM > MEM1.TXT',
                f'{via}NULVANE.EXE > OUT.TXT', 'call ST.BAT KEY',
                f'{via}NVTEST.EXE > NVTEST.OUT', 'call ST.BAT PAGES',
                f'HOLD {free_kb - LEFT_KB} NULVANE.EXE > LOW.TXT', 'call ST.BAT LOW',
                'MEM > MEM2.TXT', 'echo after > AFTER.TXT', 'OFF']),
    }
    for name, data in files.items():
        path = os.path.join(work, name)
        with open(path, 'wb') as f:
            f.write(data)
        run(['mcopy', '-i', floppy, path, '::/'])
    for name in ('HIMEMX.EXE', 'JEMM386.EXE', 'JEMMEX.EXE'):
        run(['mcopy', '-i', floppy, os.path.join(KIT, 'memory', name), '::/'])
    # The hard disk: 65 cylinders of 16 heads and 63 sectors, one FAT16
    # partition at sector 63.
    disk = os.path.join(work, 'c.img')
    with open(disk, 'wb') as f:
        f.truncate(65 * 16 * 63 * 512)
    run(['sfdisk', '-q', disk], input=b'63,,6,*\n')
    run(['mkfs.fat', '-F', '16', '--offset', '63', '-h', '63', '-g', '16/63', disk],
        stderr=subprocess.DEVNULL)
    at = disk + '@@32256'
    with open(os.path.join(work, 'ST.BAT'), 'wb') as f:
        f.write(STATUS_BAT.replace('\n', '\r\n').encode())
    with open(os.path.join(work, 'LIST.TXT'), 'w') as f:
        f.write(LIST_TEXT)
    for path in [os.path.join(dos_build, n) for n in
                 ('NULVANE.EXE', 'NVTEST.EXE', 'NVBENCH.EXE', 'HOLD.COM', 'OFF.COM', 'DROP.COM',
                  'NOFPU.COM')] + [
                     os.path.join(work, 'ST.BAT'), os.path.join(work, 'LIST.TXT'),
                     os.path.join(KIT, 'freedos/MEM.EXE'), os.path.join(KIT, 'dpmi/HDPMI32.EXE'),
                     os.path.join(KIT, 'dpmi/CWSDPMI.EXE')]:
        run(['mcopy', '-i', at, path, '::/'])
    return floppy, disk


def read_back(disk, name):
    r = subprocess.run(['mtype', '-i', disk + '@@32256', '::/' + name], capture_output=True)
    return r.stdout.decode('latin-1') if r.returncode == 0 else None


def copy_back(disk, name, to):
    return subprocess.run(['mcopy', '-n', '-i', disk + '@@32256', '::/' + name, to],
                          capture_output=True).returncode == 0


STOP = threading.Event()  # set on SIGTERM: every run stops its emulator


class Qemu:
    def __init__(self, work, floppy, disk):
        self.sock = os.path.join(work, 'monitor.sock')
        self.wav = os.path.join(work, 'sound.wav')
        self.work = work
        self.proc = subprocess.Popen(
            ['qemu-system-i386', '-M', 'pc', '-m', '16', '-drive',
             f'file={floppy},if=floppy,format=raw', '-drive', f'file={disk},if=ide,format=raw',
             '-boot', 'a', '-display', 'none', '-vga', 'std', '-no-reboot', '-monitor',
             f'unix:{self.sock},server,nowait', '-audiodev', f'wav,id=s,path={self.wav}',
             '-device', 'adlib,audiodev=s', '-device', 'isa-debug-exit,iobase=0xf4,iosize=1'],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(work, 'qemu.log'), 'wb'))

    def monitor(self, command):
        with socket.socket(socket.AF_UNIX) as s:
            s.connect(self.sock)
            s.settimeout(5)
            s.sendall(command.encode() + b'\n')
            time.sleep(0.3)

    def screen_size(self):
        ppm = os.path.join(self.work, 'screen.ppm')
        if os.path.exists(ppm):
            os.remove(ppm)
        try:
            self.monitor(f'screendump {ppm}')
        except OSError:
            return None
        for _ in range(20):
            if os.path.exists(ppm) and os.path.getsize(ppm) > 20:
                break
            time.sleep(0.1)
        try:
            head = open(ppm, 'rb').read(20).split()
            return int(head[1]), int(head[2])
        except (OSError, IndexError, ValueError):
            return None

    def key(self):
        self.monitor('sendkey spc')

    def alive(self):
        return self.proc.poll() is None

    def stop(self):
        if self.alive():
            self.proc.kill()
        self.proc.wait()

    def log_faults(self):
        return []


class Bochs:
    def __init__(self, work, floppy, disk):
        self.work = work
        self.wav = os.path.join(work, 'sound.wav')
        self.log = os.path.join(work, 'bochs.log')
        self.xvfb = Xvfb('1024x768x24', os.path.join(work, 'xvfb.log'))
        self.env = self.xvfb.env
        rc = os.path.join(work, 'bochsrc')
        with open(rc, 'w') as f:
            f.write(f"""megs: 16
romimage: file=/usr/share/bochs/BIOS-bochs-latest
vgaromimage: file=/usr/share/bochs/VGABIOS-lgpl-latest
cpu: model=pentium, ips=100000000
clock: sync=realtime
display_library: x
floppya: 1_44={floppy}, status=inserted
ata0-master: type=disk, path={disk}, mode=flat, cylinders=65, heads=16, spt=63
boot: floppy
sound: driver=file, waveout={self.wav}
sb16: enabled=1, midimode=0, wavemode=1, dmatimer=500000
log: {self.log}
panic: action=report
error: action=report
""")
        cmds = os.path.join(work, 'bochs.cmds')
        with open(cmds, 'w') as f:
            f.write('c\n')
        self.proc = subprocess.Popen(['bochs', '-q', '-f', rc, '-rc', cmds], env=self.env,
                                     stdin=subprocess.DEVNULL,
                                     stdout=open(os.path.join(work, 'bochs.out'), 'wb'),
                                     stderr=subprocess.STDOUT, cwd=work)
        self.window = None

    def find_window(self):
        if self.window:
            return self.window
        r = subprocess.run(['xdotool', 'search', '--name', 'Bochs'], env=self.env,
                           capture_output=True, text=True)
        ids = r.stdout.split()
        self.window = ids[-1] if ids else None
        return self.window

    def screen_size(self):
        w = self.find_window()
        if not w:
            return None
        r = subprocess.run(['xdotool', 'getwindowgeometry', w], env=self.env,
                           capture_output=True, text=True)
        m = re.search(r'Geometry: (\d+)x(\d+)', r.stdout)
        # The window is the screen plus Bochs's tool bar and status line.
        return (int(m.group(1)), int(m.group(2))) if m else None

    def key(self):
        w = self.find_window()
        if w:
            subprocess.run(['xdotool', 'key', '--window', w, 'space'], env=self.env,
                           capture_output=True)

    def alive(self):
        return self.proc.poll() is None

    def stop(self):
        if self.alive():
            self.proc.kill()
        self.proc.wait()
        self.xvfb.close()

    def log_faults(self):
        bad = [] if self.proc.returncode in (0, 1, -9) else [f'Bochs ended with {self.proc.returncode}']
        for line in open(self.log, errors='replace'):
            if re.search(r'PANIC|exception\(\)|>>PANIC<<|triple fault|shutdown status', line,
                         re.I) and 'Shutdown port' not in line and 'shutdown port' not in line:
                bad.append(line.strip())
        return bad


def rms_of(path):
    """The RMS of a 16-bit WAV's samples. Bochs leaves the sizes in the
    header at 0 when its shutdown port ends it: everything after the data
    chunk's header is taken."""
    try:
        data = open(path, 'rb').read()
    except OSError:
        return 0.0
    at = data.find(b'data')
    if at < 0:
        return 0.0
    body = data[at + 8:]
    samples = struct.unpack('<%dh' % (len(body) // 2), body[:len(body) // 2 * 2])
    picked = samples[::max(1, len(samples) // 2000000)]
    return math.sqrt(sum(x * x for x in picked) / max(1, len(picked)))


def play(emulator, config, dos_build, work):
    floppy, disk = make_disks(work, config, dos_build)
    machine = (Qemu if emulator == 'qemu' else Bochs)(work, floppy, disk)
    plays = CONFIGS[config][3] == 'plays'
    # A whole run takes about 40 s in QEMU and 90 in Bochs: well past that,
    # the machine has hung.
    deadline = time.time() + (300 if emulator == 'bochs' else 200)
    try:
        # The show on screen: first DOS's text mode (720 pixels wide on both
        # emulators), then anything else is the show's 320x240 mode. Some
        # seconds of music, then a key.
        in_text, pressed = False, not plays
        while machine.alive() and time.time() < deadline and not pressed and not STOP.is_set():
            size = machine.screen_size()
            if size and size[0] == 720:
                in_text = True
            elif size and in_text:
                time.sleep(8)
                machine.key()
                pressed = True
            time.sleep(0.5)
        while machine.alive() and time.time() < deadline and not STOP.is_set():
            time.sleep(0.5)
        timed_out = machine.alive()
    finally:
        machine.stop()
    problems = []
    if timed_out:
        problems.append('the emulator did not switch itself off')
    if not pressed:
        problems.append('the show never came on screen')
    out = read_back(disk, 'OUT.TXT')
    key_status = (read_back(disk, 'KEY.ST') or '').strip()
    if plays:
        if out != CLOSING or key_status != '0':
            problems.append(f'key: status {key_status!r}, output {out!r}')
    else:
        if out != REFUSAL or key_status != '2':
            problems.append(f'refusal: status {key_status!r}, output {out!r}')
    low = read_back(disk, 'LOW.TXT')
    low_status = (read_back(disk, 'LOW.ST') or '').strip()
    if plays:
        if not low or not re.fullmatch(r'Runtime error 203 at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n', low) \
                or low_status != '203':
            problems.append(f'too little memory: status {low_status!r}, output {low!r}')
    free = []
    for name in ('MEM1.TXT', 'MEM2.TXT'):
        m = re.search(r'Largest executable program size\s+([\d,.]+)', read_back(disk, name) or '')
        free.append(m.group(1) if m else None)
    if free[0] is None or free[0] != free[1]:
        problems.append(f'largest free block before and after: {free}')
    if (read_back(disk, 'AFTER.TXT') or '').strip() != 'after':
        problems.append('DOS did not run a command afterwards')
    faults = machine.log_faults()
    if faults:
        problems.append('the emulator logged: ' + ' | '.join(faults[:5]))
    result = {}
    if plays:
        text = read_back(disk, 'RESULT.TXT') or ''
        result = dict(l.split() for l in text.splitlines() if len(l.split()) == 2)
        pages_status = (read_back(disk, 'PAGES.ST') or '').strip()
        if pages_status != '0' or result.get('status') != '0':
            problems.append(f'page build: status {pages_status!r}, result {result}')
        if result.get('chip') != '1':
            problems.append('the FM chip was not found')
        if result.get('vector-restored') != '1':
            problems.append('interrupt 8 was not given back')
        if CONFIGS[config][4] == 'DROP ' and int(result.get('limits-restored', 0)) == 0:
            problems.append('the limits were taken away but never found lost')
        dumps = os.path.join(work, 'dumps')
        os.makedirs(dumps, exist_ok=True)
        for page in LIST_PAGES:
            copy_back(disk, f'P{page}.BIN', dumps)
        rms = rms_of(machine.wav)
        if rms < 50:
            problems.append(f'the music is silent (RMS {rms:.0f})')
        result['rms'] = f'{rms:.0f}'
    return {'emulator': emulator, 'config': config, 'problems': problems, 'result': result,
            'free': free[0], 'key': (key_status, out), 'low': (low_status, low), 'work': work}


def compare_pages(build, outcome, captures):
    result = outcome['result']
    plasmas = int(result.get('plasmas', 0))
    if plasmas not in captures:
        # The same number of plasmas on the software PC.
        folder = os.path.join(os.path.dirname(outcome['work']), f'capture-{plasmas}')
        captures[plasmas] = (folder, len(capture(build, SEED, FPS, folder, plasmas)))
    folder, frames = captures[plasmas]
    if int(result.get('pages', -1)) != frames:
        outcome['problems'].append(f'{result.get("pages")} pages shown, {frames} natively')
    differ = 0
    for page in LIST_PAGES:
        path = os.path.join(outcome['work'], 'dumps', f'P{page}.BIN')
        if not os.path.exists(path):
            differ += 1
            continue
        blob = open(path, 'rb').read()
        dac, planes = blob[2:770], blob[770:]
        w, h, plte, rows = read_png(os.path.join(folder, f'{page:06d}.png'))
        ok = len(planes) == 4 * 19200 and \
            next(differing_pixels(dac, planes, plte, rows), None) is None
        differ += not ok
    if differ:
        outcome['problems'].append(f'{differ} of {len(LIST_PAGES)} pages differ from the native')
    outcome['compared'] = len(LIST_PAGES)


LIST_PAGES, LIST_TEXT = [], ''


def main():
    global LIST_PAGES, LIST_TEXT
    # A time limit's SIGTERM unwinds, so that every emulator is stopped.
    def stop(*_):
        STOP.set()
        sys.exit(1)
    signal.signal(signal.SIGTERM, stop)
    build, dos_build = sys.argv[1], sys.argv[2]
    if KIT is None:
        # No DOS to boot: said loudly, and not a failure of the program's.
        print('real_dos: SKIPPED, no DOS test kit (freedos/FD144.IMG) in any of: '
              + ', '.join(k for k in KIT_PLACES if k))
        return 0
    runs = [a.split(':') for a in sys.argv[3:]]
    keep = os.environ.get('KEEP')
    work = tempfile.mkdtemp(prefix='nulvane-real-dos-')
    try:
        # The pages to dump, from the show with the most plasmas DOS can give.
        choose = os.path.join(work, 'choose')
        LIST_PAGES = chosen_pages(capture(build, SEED, FPS, choose))
        LIST_TEXT = f'{SEED} {FPS}\n' + '\n'.join(map(str, LIST_PAGES)) + '\n'
        shutil.rmtree(choose)
        # Each emulator is one busy thread: a few at a time on a shared machine.
        workers = int(os.environ.get('NULVANE_JOBS', '6'))
        with concurrent.futures.ThreadPoolExecutor(max(1, min(len(runs), workers))) as pool:
            futures = []
            for emulator, config in runs:
                folder = os.path.join(work, f'{emulator}-{config}')
                os.makedirs(folder)
                futures.append(pool.submit(play, emulator, config, dos_build, folder))
            outcomes = [f.result() for f in futures]
        captures = {}
        ok = True
        for o in outcomes:
            if 'plasmas' in o['result']:
                compare_pages(build, o, captures)
            r = o['result']
            what = (f"{r.get('pages')} pages, {o.get('compared', 0)} compared, "
                    f"{r.get('plasmas')} plasmas, chip {r.get('chip')}, RMS {r.get('rms')}, "
                    f"limits restored {r.get('limits-restored')}"
                    if r else 'refused: ' + (o['key'][1] or '').strip())
            print(f"real_dos: {o['emulator']} {o['config']}: {what}; key status {o['key'][0]}, "
                  f"too little memory: {(o['low'][1] or '').strip()!r} status {o['low'][0]}, "
                  f"largest free {o['free']}"
                  + ('' if not o['problems'] else '\n  FAILED: ' + '\n  FAILED: '.join(o['problems'])))
            ok = ok and not o['problems']
        sys.exit(0 if ok else 1)
    finally:
        if keep:
            print('kept', work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
