"""A small client of Firefox's Marionette protocol, enough for the browser
test: a session, navigation, scripts, clicks, keys, tabs and screenshots.

Marionette listens on a TCP port of the browser's own (the profile's
marionette.port); each message is its JSON's length in decimal, a colon
and the JSON: a command [0, id, name, parameters], its answer
[1, id, error, result]. The commands are WebDriver's, named WebDriver:*.
"""

import base64
import json
import socket
import time


class MarionetteError(Exception):
    pass


class Marionette:
    def __init__(self, port, timeout=60):
        deadline = time.monotonic() + timeout
        while True:
            try:
                self.sock = socket.create_connection(('127.0.0.1', port), timeout=5)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.1)
        self.sock.settimeout(timeout)
        self.buffer = b''
        self.last_id = 0
        hello = self._receive()
        if hello.get('marionetteProtocol') != 3:
            raise MarionetteError(f'unexpected greeting {hello}')

    def _receive(self):
        while b':' not in self.buffer:
            self._fill()
        length, rest = self.buffer.split(b':', 1)
        length = int(length)
        self.buffer = rest
        while len(self.buffer) < length:
            self._fill()
        message, self.buffer = self.buffer[:length], self.buffer[length:]
        return json.loads(message)

    def _fill(self):
        chunk = self.sock.recv(1 << 16)
        if not chunk:
            raise MarionetteError('the browser closed the connection')
        self.buffer += chunk

    def command(self, name, parameters=None):
        self.last_id += 1
        data = json.dumps([0, self.last_id, name, parameters or {}]).encode()
        self.sock.sendall(str(len(data)).encode() + b':' + data)
        while True:
            answer = self._receive()
            if answer[0] == 1 and answer[1] == self.last_id:
                if answer[2]:
                    e = answer[2]
                    raise MarionetteError(f"{name}: {e.get('error')}: {e.get('message')}")
                return answer[3]

    def value(self, name, parameters=None):
        result = self.command(name, parameters)
        return result.get('value') if isinstance(result, dict) else result

    # WebDriver's commands, as the test uses them.
    def new_session(self):
        return self.command('WebDriver:NewSession', {'capabilities': {'alwaysMatch': {
            'pageLoadStrategy': 'normal', 'timeouts': {'script': 30000, 'pageLoad': 30000}}}})

    def get(self, url):
        self.command('WebDriver:Navigate', {'url': url})

    def execute(self, script, args=()):
        return self.value('WebDriver:ExecuteScript', {'script': script, 'args': list(args)})

    def click(self, css):
        element = self.value('WebDriver:FindElement', {'using': 'css selector', 'value': css})
        self.command('WebDriver:ElementClick', {'id': next(iter(element.values()))})

    def keys(self, *strokes):
        """Key presses, each a list of values held together (WebDriver's
        key values: '\\ue007' Enter, '\\ue00a' Alt, and so on)."""
        actions = []
        for chord in strokes:
            actions += [{'type': 'keyDown', 'value': k} for k in chord]
            actions += [{'type': 'keyUp', 'value': k} for k in reversed(chord)]
        self.command('WebDriver:PerformActions',
                     {'actions': [{'type': 'key', 'id': 'keys', 'actions': actions}]})
        self.command('WebDriver:ReleaseActions')

    def window_handle(self):
        return self.value('WebDriver:GetWindowHandle')

    def new_tab(self):
        return self.command('WebDriver:NewWindow', {'type': 'tab', 'focus': True})['handle']

    def switch_to(self, handle):
        self.command('WebDriver:SwitchToWindow', {'handle': handle, 'focus': True})

    def close_window(self):
        self.command('WebDriver:CloseWindow')

    def set_window_rect(self, width, height):
        self.command('WebDriver:SetWindowRect', {'width': width, 'height': height})

    def screenshot(self, path):
        data = self.value('WebDriver:TakeScreenshot', {'full': False, 'hash': False})
        with open(path, 'wb') as f:
            f.write(base64.b64decode(data))

    def quit(self):
        try:
            self.command('Marionette:Quit', {'flags': ['eForceQuit']})
        except (MarionetteError, OSError):
            pass
        self.sock.close()
