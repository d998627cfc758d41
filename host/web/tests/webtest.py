"""What the browser tests (browser_test.py, study_test.py) share: a free
loopback port, waiting on a condition, web servers, headless Chromium and
the loop that runs the cases."""

import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import traceback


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


def server_up(port, address='127.0.0.1'):
    try:
        with socket.create_connection((address, port), timeout=1):
            return True
    except OSError:
        return False


def start_server(folder, port, out, address='127.0.0.1'):
    """Python's web server for folder on address:port, its output to out
    (a file or subprocess.DEVNULL), once it answers."""
    server = subprocess.Popen(
        [sys.executable, '-m', 'http.server', '--bind', address, str(port),
         '--directory', folder], stdout=out, stderr=out)
    wait_for('the web server', lambda: server_up(port, address), 10)
    return server


def chromium(work, flags=(), loopback_names=()):
    """Headless Chromium through chromedriver, its profile in a folder of
    work, with `flags` on top of the ones every test wants. The names in
    loopback_names resolve to 127.0.0.1 and no other name is looked up at
    all (the browser's background services would ask the machine's
    resolver for theirs)."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    options = webdriver.ChromeOptions()
    options.binary_location = '/usr/bin/chromium'
    for flag in ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                 '--disable-background-networking', '--disable-component-update',
                 '--disable-sync', '--autoplay-policy=no-user-gesture-required',
                 '--host-resolver-rules=' + ''.join(f'MAP {name} 127.0.0.1, '
                                                    for name in loopback_names)
                 + 'MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
                 *flags, '--user-data-dir=' + tempfile.mkdtemp(dir=work)]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument('--no-sandbox')
    driver = webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)
    driver.set_page_load_timeout(30)
    driver.set_script_timeout(30)
    return driver


def run_cases(cases, browser, label, work, kept):
    """Runs each case on browser, one line each ('ok   ' or 'FAIL ' and
    label before the case's name), and closes it; work is removed when all
    passed, else kept and named as holding `kept`. Gives the failures."""
    failed = 0
    try:
        for case in cases:
            started = time.monotonic()
            try:
                note = case(browser)
                print(f'ok   {label}{case.__name__} ({time.monotonic() - started:.1f} s)'
                      + (f': {note}' if note else ''), flush=True)
            except Exception:  # report and go on with the next case
                failed += 1
                print(f'FAIL {label}{case.__name__}', flush=True)
                traceback.print_exc()
    finally:
        browser.close()
    if failed:
        print(f'{kept} kept in {work}', flush=True)
    else:
        shutil.rmtree(work, ignore_errors=True)
    return failed


def main_thread_busy(driver, seconds):
    """The share, in percent, of Chromium's profiler samples of the main
    thread over `seconds` that are not idle."""
    driver.execute_cdp_cmd('Profiler.enable', {})
    driver.execute_cdp_cmd('Profiler.setSamplingInterval', {'interval': 500})
    driver.execute_cdp_cmd('Profiler.start', {})
    time.sleep(seconds)
    profile = driver.execute_cdp_cmd('Profiler.stop', {})['profile']
    driver.execute_cdp_cmd('Profiler.disable', {})
    idle = {n['id'] for n in profile['nodes'] if n['callFrame']['functionName'] == '(idle)'}
    samples = profile['samples']
    return (len(samples) - sum(1 for s in samples if s in idle)) / len(samples) * 100
