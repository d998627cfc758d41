"""An X server of a test's own, and the window an emulator opens on it.

Xvfb picks its display number itself (-displayfd): it binds the first one
free, its socket file and its abstract socket both, and writes the number
once it accepts clients. A number chosen beforehand from the lock files
races every other server starting on the machine, and misses one whose
/tmp is not ours but whose abstract socket is; either way our clients
would go to a server that is not this test's, or to none.
"""
import os, subprocess, time


class Xvfb:
    """`with Xvfb('800x600x24') as x:` runs clients with `x.env`."""

    def __init__(self, screen, log=None):
        read_fd, write_fd = os.pipe()
        self.log = log
        err = open(log, 'wb') if log else subprocess.DEVNULL
        try:
            self.proc = subprocess.Popen(['Xvfb', '-displayfd', str(write_fd), '-screen', '0',
                                          screen, '-nolisten', 'tcp'], pass_fds=[write_fd],
                                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                         stderr=err)
        finally:
            os.close(write_fd)
            if log:
                err.close()
        with os.fdopen(read_fd, 'rb') as r:
            number = r.read(64).decode().strip()  # end of file if Xvfb ends first
        if not number:
            self.proc.wait()
            raise RuntimeError(f'Xvfb did not start (status {self.proc.returncode})'
                               + (': ' + self.log_text() if log else ''))
        self.display = f':{number}'
        self.env = dict(os.environ, DISPLAY=self.display)

    def log_text(self):
        with open(self.log, errors='replace') as f:
            return f.read()[-2000:]

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def find_window(env, proc, name, seconds=60, log=None):
    """The first window of `proc` (by its _NET_WM_PID, or else by a title
    holding `name`), waiting up to `seconds` for it. Raises, with the end of
    `log`, if `proc` ends first or no window comes."""
    deadline = time.monotonic() + seconds
    while True:
        for how in (['--pid', str(proc.pid)], ['--name', name]):
            out = subprocess.run(['xdotool', 'search', *how], env=env, capture_output=True,
                                 text=True).stdout.split()
            if out:
                return out[0]
        ended = proc.poll() is not None
        if ended or time.monotonic() > deadline:
            said = ''
            if log and os.path.exists(log):
                with open(log, errors='replace') as f:
                    said = ': ' + f.read()[-2000:]
            what = f'ended with {proc.returncode}' if ended else f'no window in {seconds} s'
            raise AssertionError(f'{name} {what} on {env.get("DISPLAY")}{said}')
        time.sleep(0.1)
