#!/usr/bin/env python3
"""Pages a second of each kind of scene under a real DOS, for each way the
program gets its 4 GB limits: real mode (plain DOS), a VCPI client
(JEMM386), a DPMI client (JEMM386 and HDPMI32), side by side, each kind's
rate as a ratio of the first configuration's. DOSBox's own DOS has no
memory manager, so DOSBox boots the kit's FreeDOS floppy here
(`boot`), with the configuration's CONFIG.SYS and AUTOEXEC.BAT, at a fixed
cycle count: the protected-mode paths' mode switches at every BIOS or DOS
call and timer tick cost what they would on a processor of that speed.

    real_dos_bench.py DOS_BUILD_DIR CYCLES [CONFIG ...]
        (default: plain jemm386 jemm386-hdpmi32)

Takes the show's 260 seconds and the boot; the machines run at the same time.
"""
import concurrent.futures, os, shutil, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import real_dos  # noqa: E402


def bench(config, dos_build, cycles, work):
    floppy, disk = real_dos.make_disks(work, config, dos_build,
                                       tests=['NVBENCH.EXE > NVBENCH.OUT'])
    conf = os.path.join(work, 'dosbox.conf')
    with open(conf, 'w') as f:
        f.write(f"""[sdl]
output=surface
[dosbox]
memsize=16
[cpu]
core=normal
cputype=386
cycles=fixed {cycles}
[sblaster]
oplmode=opl2
[mixer]
nosound=true
[autoexec]
imgmount 2 "{disk}" -size 512,63,16,65 -t hdd -fs none
boot "{floppy}"
""")
    env = dict(os.environ, SDL_VIDEODRIVER='dummy', SDL_AUDIODRIVER='dummy')
    dosbox = subprocess.Popen(['dosbox', '-conf', conf, '-exit'], env=env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    # DOSBox does not switch off from a booted DOS: wait for the results.
    text, deadline = None, time.time() + 900
    try:
        while text is None and dosbox.poll() is None and time.time() < deadline:
            time.sleep(5)
            text = real_dos.read_back(disk, 'BENCH.TXT')
        time.sleep(2)
        text = real_dos.read_back(disk, 'BENCH.TXT') or ''
    finally:
        dosbox.kill()
        dosbox.wait()
    lines = text.replace('\r', '').splitlines()
    rates = {}
    # The kinds' lines follow their header, however many lines come first.
    header = next((i for i, l in enumerate(lines) if l.startswith('kind ')), len(lines))
    for line in lines[header + 1:]:
        f = line.split()
        if len(f) >= 4:
            # the kind's name, pages, clocks, tenths of pages a second
            rates[' '.join(f[:-3])] = int(f[-1]) / 10
    return config, rates, lines[:3]


def main():
    dos_build, cycles = sys.argv[1], int(sys.argv[2])
    configs = sys.argv[3:] or ['plain', 'jemm386', 'jemm386-hdpmi32']
    work = tempfile.mkdtemp(prefix='nulvane-real-dos-bench-')
    real_dos.LIST_TEXT = ''
    try:
        with concurrent.futures.ThreadPoolExecutor(len(configs)) as pool:
            futures = []
            for c in configs:
                folder = os.path.join(work, c)
                os.makedirs(folder)
                futures.append(pool.submit(bench, c, dos_build, cycles, folder))
            results = [f.result() for f in futures]
    finally:
        shutil.rmtree(work, ignore_errors=True)
    base = results[0][1]
    print(f'pages a second at {cycles} cycles; in brackets, the ratio to ' + results[0][0])
    print('%-12s' % 'kind' + ''.join('%24s' % c for c, _, _ in results))
    for kind in base:
        row = '%-12s' % kind
        for _, rates, _ in results:
            r = rates.get(kind)
            row += '%24s' % ('-' if r is None else
                             f'{r:.1f} ({r / base[kind]:.3f})' if base[kind] else f'{r:.1f}')
        print(row)
    for c, _, head in results:
        print(c + ': ' + '; '.join(head))


if __name__ == '__main__':
    main()
