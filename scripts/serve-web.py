#!/usr/bin/python3
"""Serves the web version's site on 127.0.0.1 (./run web).

    serve-web.py [--port N] SITE_DIR

Port 8000 unless --port says otherwise; where that port is taken, another
the system picks, saying so. --check only checks the arguments.
"""

import functools
import http.server
import sys

USAGE = 'usage: ./run web [--port N]   (N from 1 to 65535; 8000 by default)'


def arguments(argv):
    """The port and the site folder, or None for arguments it does not take."""
    port, rest = 8000, list(argv)
    if rest[:1] == ['--port']:
        if len(rest) < 2 or not rest[1].isdigit() or not 1 <= int(rest[1]) <= 65535:
            return None
        port, rest = int(rest[1]), rest[2:]
    elif rest[:1] and rest[0].startswith('--port='):
        value = rest[0][len('--port='):]
        if not value.isdigit() or not 1 <= int(value) <= 65535:
            return None
        port, rest = int(value), rest[1:]
    return (port, rest) if len(rest) <= 1 else None


def main(argv):
    check = argv[:1] == ['--check']
    parsed = arguments(argv[1:] if check else argv)
    if parsed is None or parsed[1][:1] == ['--help']:
        print(USAGE, file=sys.stderr if parsed is None else sys.stdout)
        return 2 if parsed is None else 0
    port, rest = parsed
    if check:
        if rest:
            print(USAGE, file=sys.stderr)
            return 2
        return 0
    if len(rest) != 1:
        print(USAGE, file=sys.stderr)
        return 2
    handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=rest[0])
    try:
        server = http.server.ThreadingHTTPServer(('127.0.0.1', port), handler)
    except OSError as e:
        server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
        print(f'run: port {port} cannot be used ({e.strerror}); serving on port '
              f'{server.server_address[1]} instead (--port N picks another)', file=sys.stderr,
              flush=True)
    print(f'Open http://127.0.0.1:{server.server_address[1]}/ in a browser '
          '(Ctrl+C stops the server)', flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
