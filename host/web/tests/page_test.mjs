// The page's own arithmetic and its reading of the URL, under Node: what
// needs no browser. host/web/tests/browser_test.py runs the rest.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import test from 'node:test';

import { ShowClock, SoundLock } from '../page/clock.js';
import { keystroke } from '../page/keys.js';
import { canvasLayout, corner } from '../page/layout.js';
import { kHelp, kMostEntries, readParameters } from '../page/parameters.js';

const read = (query) => readParameters(new URLSearchParams(query));
const refusal = (query) => read(query).error;

test('a value the page does not take is refused in one line naming the parameter', () => {
  const most = kMostEntries;
  const cases = [
    ['clock=virtual&fps=0', "fps takes a whole number from 1 to 1000, not '0'"],
    ['clock=virtual&fps=-5', "fps takes a whole number from 1 to 1000, not '-5'"],
    ['clock=virtual&fps=1e9', "fps takes a whole number from 1 to 1000, not '1e9'"],
    ['clock=virtual&fps=30.9', "fps takes a whole number from 1 to 1000, not '30.9'"],
    ['clock=virtual&fps=+30', "fps takes a whole number from 1 to 1000, not ' 30'"],
    ['clock=virtual&fps=4294967297',
     "fps takes a whole number from 1 to 1000, not '4294967297'"],
    ['seed=-1', "seed takes a whole number from 0 to 4294967295, not '-1'"],
    ['seed=4294967296', "seed takes a whole number from 0 to 4294967295, not '4294967296'"],
    ['seed=99999999999999999999999999',
     "seed takes a whole number from 0 to 4294967295, not '999999999999999999999999...'"],
    ['seed=', "seed takes a whole number from 0 to 4294967295, not ''"],
    ['seed=%01', "seed takes a whole number from 0 to 4294967295, not '?'"],
    ['clock=bogus', "clock takes virtual or real, not 'bogus'"],
    ['clock=Virtual', "clock takes virtual or real, not 'Virtual'"],
    ['clock=virtual&keyat=3600',
     "keyat takes show times up to 3599.5 s (as far as the show's clock counts), not '3600'"],
    ['clock=virtual&keyat=1e300',
     "keyat takes show times in seconds written as decimals (12,90.5), not '1e300'"],
    ['clock=virtual&keyat=5,,6',
     "keyat takes show times in seconds written as decimals (12,90.5), not ''"],
    ['clock=virtual&keyat=.',
     "keyat takes show times in seconds written as decimals (12,90.5), not '.'"],
    ['clock=virtual&hold=3,-4', "hold takes page numbers from 0 to 4294967295, not '-4'"],
    ['hashes=2', "hashes takes 0 or 1, not '2'"],
    ['samples=4800001', "samples takes a number of frames from 0 to 4800000, not '4800001'"],
    ['memory=0', "memory takes kilobytes from 1 to 1048576, not '0'"],
    ['memory=1048577', "memory takes kilobytes from 1 to 1048576, not '1048577'"],
    [`clock=virtual&keyat=${Array(most + 1).fill('1').join(',')}`,
     `keyat takes at most ${most} show times, not ${most + 1}`],
    [`clock=virtual&hold=${Array(most + 1).fill('7').join(',')}`,
     `hold takes at most ${most} pages, not ${most + 1}`],
    ['clock=virtual&fps=30&fps=60', 'fps is given twice'],
  ];
  for (const [query, fault] of cases)
    assert.equal(refusal(query), `The page's ${fault}.`, query.slice(0, 60));
  assert.equal(refusal('speed=2'), "The page takes no parameter 'speed'.");
  assert.equal(refusal('Seed=2'), "The page takes no parameter 'Seed'.");
});

test('fps, keyat, hold and hashes need clock=virtual, whatever their value', () => {
  for (const [name, value] of [['fps', '30'], ['keyat', '20'], ['hold', '5'], ['hashes', '1'],
                               ['hashes', '0']]) {
    for (const clock of ['', 'clock=real&']) {
      assert.equal(refusal(`${clock}${name}=${value}`), `The page's ${name} needs clock=virtual.`,
                   `${clock}${name}=${value}`);
    }
    assert.equal(refusal(`clock=virtual&${name}=${value}`), null, name);
    // The order does not matter.
    assert.equal(refusal(`${name}=${value}&clock=virtual`), null, name);
  }
  for (const name of ['seed=1', 'memory=64', 'samples=10'])
    assert.equal(refusal(name), null, name);
});

test('the values the page takes reach the show as numbers, lists sorted', () => {
  const { options, error } = read('clock=virtual&fps=1000&seed=4294967295&keyat=90.5,0,3599.5' +
                                  '&hold=4294967295,0,7&memory=1048576&hashes=1&samples=4800000');
  assert.equal(error, null);
  assert.deepEqual(options, { help: false, clock: 'virtual', fps: 1000, seed: 4294967295,
                              memory: 1048576, hashes: 1, samples: 4800000,
                              keyat: [0, 90.5, 3599.5], hold: [0, 7, 4294967295] });
  const most = read(`clock=virtual&keyat=${Array(kMostEntries).fill('1.5').join(',')}`);
  assert.equal(most.error, null);
  assert.equal(most.options.keyat.length, kMostEntries);
  assert.deepEqual(read('').options, { help: false, clock: 'real', fps: 60, seed: null,
                                       memory: 0, hashes: 0, samples: 0, keyat: [], hold: [] });
  // ?help wins over anything else in the address.
  assert.deepEqual([read('fps=0&help').options.help, read('fps=0&help').error], [true, null]);
});

test('an extension adds parameters of its own, held to the same rules', () => {
  const more = { study: { read: (v) => (v === '' ? true : { no: 'takes no value' }),
                          virtual: true } };
  assert.equal(readParameters(new URLSearchParams('clock=virtual&study'), more).options.study,
               true);
  assert.equal(readParameters(new URLSearchParams('study'), more).error,
               "The page's study needs clock=virtual.");
  assert.equal(readParameters(new URLSearchParams('clock=virtual&study=1'), more).error,
               "The page's study takes no value.");
  assert.equal(refusal('study'), "The page takes no parameter 'study'.");
});

test("?help is the README's list of parameters, word for word", () => {
  const readme = readFileSync(new URL('../README.md', import.meta.url), 'utf8');
  const block = kHelp.split('\n').map((line) => (line ? `    ${line}` : '')).join('\n');
  assert.ok(readme.includes(block), 'host/web/README.md does not list ?help as the page has it');
});

// The layout for one window: the scale, and the canvas a size that both
// Chrome (1/64 of a CSS pixel) and Firefox (1/60) keep exactly and that is
// a whole number of device pixels, placed on a whole CSS and device pixel,
// the picture in it on whole device pixels, centred, all inside the window.
function checkLayout(vw, vh, dpr, w, h) {
  const l = canvasLayout(vw, vh, dpr, w, h);
  const where = `${vw}x${vh}@${dpr} for ${w}x${h}`;
  const whole = (x) => Math.abs(x - Math.round(x)) < 1e-6;
  const fit = Math.min(vw * dpr / w, vh * dpr / h);
  assert.ok(l.left >= 0 && l.top >= 0 && l.left + l.width <= vw + 1e-9 &&
            l.top + l.height <= vh + 1e-9, `${where}: outside the window`);
  if (fit < 1) {
    assert.ok(l.smooth && Math.abs(l.scale - fit) < 1e-9, where);
    return l;
  }
  assert.ok(Number.isInteger(l.scale) && !l.smooth && l.scale <= fit, where);
  for (const css of [l.width, l.height])
    assert.ok(whole(css * 64) && whole(css * 60), `${where}: ${css} CSS px is rounded`);
  // The canvas's pixels are its device pixels, or its own pixels scaled
  // by the browser to a whole multiple.
  const perPixel = l.width * dpr / l.canvasWidth;
  assert.ok(whole(l.width * dpr) && whole(l.height * dpr), `${where}: not whole device pixels`);
  assert.ok(Math.abs(l.height * dpr / l.canvasHeight - perPixel) < 1e-9, where);
  assert.ok(perPixel === 1 ? l.pictureWidth === w * l.scale : perPixel === l.scale &&
            l.canvasWidth === w, `${where}: ${perPixel} device pixels a canvas pixel`);
  assert.ok(Number.isInteger(l.left) && Number.isInteger(l.top) && whole(l.left * dpr) &&
            whole(l.top * dpr), `${where}: the corner ${l.left},${l.top}`);
  assert.ok(l.pictureX >= 0 && l.pictureY >= 0 && l.pictureX + l.pictureWidth <= l.canvasWidth &&
            l.pictureY + l.pictureHeight <= l.canvasHeight, `${where}: the picture is cut`);
  // Centred: to a device pixel where the canvas holds the picture in
  // device pixels; where the browser scales it, to what whole CSS pixels
  // that are whole device pixels allow.
  const x = l.left * dpr + l.pictureX * perPixel + w * l.scale / 2;
  const y = l.top * dpr + l.pictureY * perPixel + h * l.scale / 2;
  const scaledByBrowser = l.canvasWidth === w && l.canvasHeight === h && l.pictureX === 0 &&
                          l.pictureY === 0;
  // A picture that nearly fills a side may sit anywhere inside it.
  const off = (margin) => (margin < 16 * dpr ? margin / 2 + 1e-9
    : !scaledByBrowser ? 1 : Number.isInteger(dpr) ? dpr : 4 * dpr);
  assert.ok(Math.abs(x - vw * dpr / 2) <= off(vw * dpr - w * l.scale) &&
            Math.abs(y - vh * dpr / 2) <= off(vh * dpr - h * l.scale),
            `${where}: the picture's centre is at ${x},${y}`);
  return l;
}

test('the canvas is the largest whole multiple that fits, in device pixels, centred', () => {
  const table = [
    // [window, ratio, picture, scale, left, top]
    [1000, 800, 1, 320, 240, 3, 20, 40],
    [1000, 800, 2, 640, 400, 3, 20, 100],
    [700, 500, 1, 640, 400, 1, 30, 50],
    [375, 667, 2, 320, 240, 2, 27, 213],
    [667, 375, 2, 320, 240, 3, 93, 7],
    [601, 500, 1.25, 320, 240, 2, 44, 56],
    [334, 556, 3, 320, 240, 3, 7, 158],
    [320, 240, 1, 320, 240, 1, 0, 0],
  ];
  for (const [vw, vh, dpr, w, h, scale, left, top] of table) {
    const l = checkLayout(vw, vh, dpr, w, h);
    assert.deepEqual([l.scale, l.left, l.top], [scale, left, top], `${vw}x${vh}@${dpr}`);
  }
  for (const [vw, vh] of [[300, 200], [200, 150], [160, 120], [1, 1]]) {
    const l = checkLayout(vw, vh, 1, 320, 240);
    assert.ok(Math.abs(Math.max(l.width, l.height * 4 / 3) - Math.min(vw, vh * 4 / 3)) < 1e-9);
  }
});

test('on phones whose multiple is no whole CSS pixel the canvas is still whole device pixels', () => {
  // 1280/3 CSS px is 426.656 in Chrome's units, painted 1279 device pixels
  // wide: the canvas there holds the picture in device pixels instead.
  for (const [vw, vh, dpr, scale] of [[800, 360, 3, 4], [915, 412, 2.625, 4],
                                      [851, 393, 2.75, 4], [892, 412, 3.5, 6],
                                      [412, 892, 3.5, 4]]) {
    const l = checkLayout(vw, vh, dpr, 320, 240);
    assert.equal(l.scale, scale, `${vw}x${vh}@${dpr}`);
    assert.equal(l.width * dpr, l.canvasWidth, `${vw}x${vh}@${dpr}`);
  }
  // Every phone's window, upright and turned, at every ratio phones use.
  const ratios = [1, 1.25, 1.5, 1.75, 2, 2.25, 2.5, 2.625, 2.75, 3, 3.25, 3.5];
  const windows = [[320, 568], [360, 640], [360, 740], [360, 780], [360, 800], [375, 667],
                   [375, 812], [384, 854], [390, 844], [393, 851], [393, 873], [412, 732],
                   [412, 869], [412, 892], [412, 915], [414, 896], [428, 926], [430, 932],
                   [768, 1024], [800, 1280]];
  for (const dpr of ratios) {
    for (const [a, b] of windows) {
      for (const [vw, vh] of [[a, b], [b, a]]) {
        for (const [w, h] of [[320, 240], [640, 400]]) {
          const l = checkLayout(vw, vh, dpr, w, h);
          const fit = Math.floor(Math.min(vw * dpr / w, vh * dpr / h));
          assert.ok(fit < 1 || l.scale === fit, `${vw}x${vh}@${dpr}: ${l.scale}, not ${fit}`);
        }
      }
    }
  }
});

test('the corner is a whole CSS pixel on a whole device pixel, nearest the centre', () => {
  assert.equal(corner(20, 1), 20);
  assert.equal(corner(20.5, 1), 20);
  // At 1.25 only every fourth CSS pixel is a whole device pixel.
  assert.equal(corner(45.5, 1.25), 44);
  assert.equal(corner(0.4, 1.25), 0);
  // A margin too small for any other: the window's edge.
  assert.equal(corner(0, 2.625), 0);
});

test('keys reach the show as a PC keyboard types them', () => {
  const key = (key, code, more = {}) => keystroke({ key, code, ctrlKey: false, ...more });
  assert.equal(key('a', 'KeyA'), 0x1E61);
  assert.equal(key('A', 'KeyA'), 0x1E41);
  assert.equal(key('c', 'KeyC', { ctrlKey: true }), 0x2E03);
  assert.equal(key('Enter', 'NumpadEnter'), 0x1C0D);
  assert.equal(key('ArrowUp', 'ArrowUp'), 0x4800);
  assert.equal(key('é', 'Digit2'), 0x0300);
  assert.equal(key('AudioVolumeUp', 'AudioVolumeUp'), null);
});

test("the show's clock stops while the page is hidden and goes on where it stopped", () => {
  let t = 1000;
  const clock = new ShowClock(() => t);
  assert.equal(clock.read(), 1000);
  clock.stop();
  t = 4000;
  clock.stop();  // a second stop keeps the first instant
  assert.equal(clock.read(), 1000);
  clock.go();
  assert.equal(clock.read(), 1000);
  t = 4500;
  clock.go();
  assert.equal(clock.read(), 1500);
  assert.equal(clock.stoppedMs, 3000);
});

test('a clock set back holds still instead of going back', () => {
  let t = 100;
  const clock = new ShowClock(() => t);
  clock.shift(5);
  assert.equal(clock.read(), 105);
  clock.shift(-20);
  assert.equal(clock.read(), 105);
  t = 120;
  assert.equal(clock.read(), 105);
  t = 130;
  assert.equal(clock.read(), 115);
});

// A page shown at 60 Hz whose sound, like a context's currentTime, moves
// a whole 10 ms buffer at a time and comes back from each hide `gain` ms
// ahead: the lock keeps the two together whatever the number of hides.
function hides(count, gain, locked = true, hiddenMs = 50) {
  let t = 0, sound = 0, soundAt = 0;
  const clock = new ShowClock(() => t);
  const lock = locked ? new SoundLock(clock) : { sample() {} };
  const soundNow = () => Math.floor((sound + (t - soundAt)) / 10) * 10;
  const frames = (n) => {
    for (let i = 0; i < n; ++i) { t += 1000 / 60; lock.sample(soundNow()); }
  };
  frames(60);
  const start = soundNow() - clock.read();
  for (let i = 0; i < count; ++i) {
    sound += t - soundAt; soundAt = t;
    clock.stop();
    lock.sample(null);
    t += hiddenMs;
    soundAt = t;
    sound += gain;
    clock.go();
    frames(20);
  }
  frames(60);
  const drift = soundNow() - clock.read() - start;
  return { drift, clock };
}

test('the clock keeps with a sound that comes back ahead from every hide', () => {
  for (const [count, gain] of [[1, 12], [10, 12], [40, 12], [40, 3], [40, 0]]) {
    const { drift } = hides(count, gain);
    assert.ok(Math.abs(drift) < 10, `${count} hides of ${gain} ms: the sound ${drift} ms ahead`);
  }
  // Without the lock the same hides add up.
  assert.ok(Math.abs(hides(40, 12, false).drift - 480) < 10);
});

test('a sound that falls behind holds the clock, never sets it back', () => {
  let t = 0;
  const clock = new ShowClock(() => t);
  const lock = new SoundLock(clock);
  let last = -Infinity;
  for (let i = 0; i < 600; ++i) {
    t += 1000 / 60;
    // The sound stalls for 200 ms a second in.
    const sound = t < 1000 ? t : Math.max(1000, t - 200);
    lock.sample(sound);
    const now = clock.read();
    assert.ok(now >= last, `the clock went back from ${last} to ${now}`);
    last = now;
  }
  assert.ok(Math.abs((t - 200) - clock.read()) < 5, `clock ${clock.read()} at ${t}`);
});
