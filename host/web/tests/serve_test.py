#!/usr/bin/python3
"""./run web's server (scripts/serve-web.py): --port N, refused values, and
a port that is taken, which it leaves for another and says so.

    serve_test.py SERVE_SCRIPT
"""

import os
import shutil
import socket
import subprocess
import sys
import tempfile
import urllib.request

SERVE = sys.argv[1]


def run(*args):
    return subprocess.run([sys.executable, SERVE, *args], capture_output=True, text=True,
                          timeout=30)


def serving(args):
    """The server, started; it says where it serves on its output."""
    return subprocess.Popen([sys.executable, SERVE, *args], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)


def main():
    failures = []

    def check(what, ok):
        if not ok:
            failures.append(what)

    for bad in (['--port'], ['--port', 'abc'], ['--port', '0'], ['--port', '65536'],
                ['--port', '-1'], ['--port=8x'], ['--bogus'], ['extra']):
        r = run('--check', *bad)
        check(f'{bad}: status {r.returncode}', r.returncode == 2 and 'usage:' in r.stderr)
    r = run('--check', '--help')
    check('--help', r.returncode == 0 and r.stdout.startswith('usage:'))
    check('--port 8123', run('--check', '--port', '8123').returncode == 0)

    site = tempfile.mkdtemp(prefix='nulvane-serve-test-')
    with open(os.path.join(site, 'index.html'), 'w') as f:
        f.write('the site')
    taken = socket.socket()
    taken.bind(('127.0.0.1', 0))
    taken.listen(1)
    port = taken.getsockname()[1]
    for args, moves in [(['--port', str(port), site], True), (['--port=0'], None)]:
        if moves is None:
            # A free port: taken as asked, and nothing said about it.
            with socket.socket() as s:
                s.bind(('127.0.0.1', 0))
                free = s.getsockname()[1]
            args = ['--port', str(free), site]
        process = serving(args)
        try:
            if moves:
                said = process.stderr.readline()
                check(f'the move: {said!r}', said.startswith(f'run: port {port} cannot be used (')
                      and 'instead (--port N picks another)' in said)
            line = process.stdout.readline()
            check(f'the address: {line!r}', line.startswith('Open http://127.0.0.1:'))
            served = int(line.split(':')[2].split('/')[0]) if line.startswith('Open') else 0
            check(f'port {served}', served != port if moves else served == free)
            if served:
                # Straight to loopback, whatever proxy the environment names.
                opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
                with opener.open(f'http://127.0.0.1:{served}/index.html', timeout=10) as answer:
                    check('the page', answer.read() == b'the site')
        finally:
            process.terminate()
            process.wait(timeout=10)
    taken.close()
    shutil.rmtree(site, ignore_errors=True)
    for f in failures:
        print('FAIL', f)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
