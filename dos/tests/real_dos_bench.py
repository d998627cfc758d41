#!/usr/bin/env python3
"""Pages a second of each kind of scene under a real DOS in QEMU, for each
way the program gets its 4 GB limits: real mode (plain DOS), a VCPI client
(JEMM386), a DPMI client (JEMM386 and HDPMI32), side by side in one run,
each kind's rate as a ratio of real mode's. DOSBox has no memory manager,
so this is where the protected-mode paths' cost shows: their mode switches
at every BIOS or DOS call and timer tick. QEMU runs the machines at its own
speed, not a 486's, so the ratios are what to read, not the rates.

    real_dos_bench.py DOS_BUILD_DIR [CONFIG ...]   (default: plain jemm386 jemm386-hdpmi32)

Takes the show's 260 seconds; the machines run at the same time.
"""
import concurrent.futures, os, re, shutil, sys, tempfile, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import real_dos  # noqa: E402


def bench(config, dos_build, work):
    floppy, disk = real_dos.make_disks(work, config, dos_build,
                                       tests=['NVBENCH.EXE > NVBENCH.OUT', 'OFF'])
    machine = real_dos.Qemu(work, floppy, disk)
    deadline = time.time() + 600
    try:
        while machine.alive() and time.time() < deadline:
            time.sleep(1)
    finally:
        machine.stop()
    text = (real_dos.read_back(disk, 'BENCH.TXT') or '').replace('\r', '')
    rates = {}
    for line in text.splitlines()[6:]:
        f = line.split()
        if len(f) >= 3:
            # name words, then pages, clocks, tenths of pages a second
            rates[' '.join(w for w in f if not w.isdigit())] = int(f[-1]) / 10
    return config, rates, text.splitlines()[:6]


def main():
    dos_build = sys.argv[1]
    configs = sys.argv[2:] or ['plain', 'jemm386', 'jemm386-hdpmi32']
    work = tempfile.mkdtemp(prefix='nulvane-real-dos-bench-')
    real_dos.LIST_TEXT = ''
    try:
        with concurrent.futures.ThreadPoolExecutor(len(configs)) as pool:
            futures = []
            for c in configs:
                folder = os.path.join(work, c)
                os.makedirs(folder)
                futures.append(pool.submit(bench, c, dos_build, folder))
            results = [f.result() for f in futures]
    finally:
        shutil.rmtree(work, ignore_errors=True)
    base = results[0][1]
    print('pages a second in QEMU; in brackets, the ratio to ' + results[0][0])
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
