'use strict';
// The page around the show: the canvas and its scale, the keys, the sound
// worklet, the start screen and the text screen the program returns to.
// The URL parameters are in kHelp below (and ?help shows them).
(() => {
  // ?study: the study mode's own script takes the page over (study/study.js).
  if (new URLSearchParams(location.search).has('study')) {
    const study = document.createElement('script');
    study.src = 'study/study.js';
    document.body.appendChild(study);
    return;
  }
  // A key press may come up to the latest show time the timer's 32 bits
  // count (as nulvane-capture's --key-at); a list takes far more entries
  // than a test needs and few enough to read at once.
  const kTimerHz = 1193182;
  const kMostEntries = 10000;
  const kMostSamples = 4800000;
  const kHelp = `Nulvane in the Real Mode: the page's URL parameters, as in
index.html?clock=virtual&fps=60&seed=7&keyat=20, which shows the pages of
nulvane-capture --fps 60 --seed 7 --key-at 20 one for one.

  clock=virtual   the capture's virtual clock: 1/fps of a second of show
                  time at every page, as fast as the page can draw (default:
                  clock=real, the browser's clock, a page a display refresh)
  fps=N           pages a second of show time, 1-1000 (default 60)
  seed=N          the random seed, 0-4294967295 (default: the time of day)
  keyat=S,S...    a key press at each of these show times, in seconds
                  written as decimals (12, 90.5), at most 3599.5
  hold=P,P...     stop on each of these pages (numbered from 0) until
                  nulvane.release() is called
  hashes=1        a hash of every page in nulvane.pageHashes (default 0)
  memory=KB       the machine's memory budget, 1-1048576 (default 1024)
  samples=N       the sound's first N frames in nulvane.samples, 0-${kMostSamples}
  help            this text

fps, keyat, hold and hashes need clock=virtual; keyat and hold take at most
${kMostEntries} entries each. The page does not start the show with a value it
does not take: it says which, in one line on its start screen.`;

  // At most a short prefix of what was given, and nothing unprintable.
  const quote = (text) => `'${text.slice(0, 24).replace(/[^\x20-\x7e]/g, '?')}${
    text.length > 24 ? '...' : ''}'`;
  // Each parameter's reader gives its value, or { no } saying what it takes.
  const wholeNumber = (text, least, most, takes) =>
    /^[0-9]+$/.test(text) && Number(text) >= least && Number(text) <= most
      ? Number(text) : { no: `${takes}, not ${quote(text)}` };
  const kParameters = {
    clock: (v) => (v === 'virtual' || v === 'real' ? v
      : { no: `takes virtual or real, not ${quote(v)}` }),
    fps: (v) => wholeNumber(v, 1, 1000, 'takes a whole number from 1 to 1000'),
    seed: (v) => wholeNumber(v, 0, 4294967295, 'takes a whole number from 0 to 4294967295'),
    memory: (v) => wholeNumber(v, 1, 1048576, 'takes kilobytes from 1 to 1048576'),
    hashes: (v) => wholeNumber(v, 0, 1, 'takes 0 or 1'),
    samples: (v) => wholeNumber(v, 0, kMostSamples,
                                `takes a number of frames from 0 to ${kMostSamples}`),
    keyat: (v) => list(v, 'show times', (s) => {
      if (!/^[0-9]*\.?[0-9]*$/.test(s) || !/[0-9]/.test(s))
        return { no: `takes show times in seconds written as decimals (12,90.5), not ${quote(s)}` };
      return Number(s) * kTimerHz <= 4294967295 ? Number(s) : { no:
        `takes show times up to 3599.5 s (as far as the show's clock counts), not ${quote(s)}` };
    }),
    hold: (v) => list(v, 'pages', (s) =>
      wholeNumber(s, 0, 4294967295, 'takes page numbers from 0 to 4294967295')),
  };
  // A comma-separated list of entries read by `entry`, in order.
  function list(text, what, entry) {
    const words = text.split(',');
    if (words.length > kMostEntries)
      return { no: `takes at most ${kMostEntries} ${what}, not ${words.length}` };
    const values = [];
    for (const w of words) {
      const v = entry(w);
      if (v.no) return v;
      values.push(v);
    }
    return values.sort((a, b) => a - b);
  }
  // The parameters as the show takes them, or the one line that says which
  // one the page does not take.
  function readParameters(search) {
    const options = { help: search.has('help'), clock: 'real', fps: 60, seed: null, memory: 0,
                      hashes: 0, samples: 0, keyat: [], hold: [] };
    if (options.help) return { options };
    const seen = new Set();
    for (const [name, value] of search) {
      if (!Object.hasOwn(kParameters, name))
        return { options, error: `The page takes no parameter ${quote(name)}.` };
      if (seen.has(name)) return { options, error: `The page's ${name} is given twice.` };
      seen.add(name);
      const v = kParameters[name](value);
      if (v.no) return { options, error: `The page's ${name} ${v.no}.` };
      options[name] = v;
    }
    for (const name of ['fps', 'keyat', 'hold', 'hashes'])
      if (seen.has(name) && options.clock !== 'virtual')
        return { options, error: `The page's ${name} needs clock=virtual.` };
    return { options };
  }
  const { options, error: parameterError } =
    readParameters(new URLSearchParams(location.search));

  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d', { alpha: false });
  const status = document.getElementById('status');
  const again = document.getElementById('again');
  const fullscreenButton = document.getElementById('fullscreen');

  // What the page is doing, for the person's tests and ours.
  const state = window.nulvane = {
    phase: 'loading',        // loading, start, starting (the sound), running, text;
                             // refused (a parameter), help, unserved (a file)
    error: parameterError || null,
    scale: 1,
    pageHashes: [],
    textRows: null,
    exitStatus: null,
    music: 'none',           // none, ready, playing, stopped, silent
    samples: null,
    held: null,
    release: null,
    firstPictureMs: null,
    showStartedMs: null,
    showEndedMs: null,
    firstShowPictureMs: null,
    hiddenMs: 0,             // how long the page has been hidden, in all
    frames: { count: 0, busyMs: 0, firstMs: null, lastMs: null, longest: 0 },
    showClockMs: () => showClockMs(),
    soundSeconds: () => (audio ? audio.currentTime : null),
  };

  // The show's clock: the browser's, stopped while the page is hidden, so
  // that a scene is not cut short by the time nobody saw. The sound is
  // suspended for the same time, and the two go on together.
  let hiddenSince = document.hidden ? performance.now() : null;
  function showClockMs() { return (hiddenSince ?? performance.now()) - state.hiddenMs; }
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) {
      if (hiddenSince === null) hiddenSince = performance.now();
      // (A context still starting is left to start: openSound suspends it
      // once it is ready.)
      if (worklet) audio.suspend().catch(() => {});
    } else {
      if (hiddenSince !== null) state.hiddenMs += performance.now() - hiddenSince;
      hiddenSince = null;
      if (worklet) audio.resume().catch(() => {});
    }
  });

  // The canvas at the largest whole multiple of its size that fits, in
  // device pixels, centred. A window smaller than the picture gets it
  // scaled down to fit, and smoothed, since no whole multiple is left. The
  // size is the layout viewport's (the document's client box), not
  // innerWidth: a phone's browser that has zoomed the page out reports a
  // wider innerWidth than the page has.
  let layoutRatio = 0;
  // The corner's place, in CSS pixels, nearest `exact` within the margin
  // (0 to 2 * exact): a whole CSS pixel (Chrome paints a positioned element
  // on one, whatever fraction it is given, so the picture would not be where
  // the page put it) that is also a whole device pixel (so that a browser
  // that paints at the exact place resamples nothing).
  function corner(exact, dpr) {
    let best = Math.max(0, Math.floor(exact)), miss = Infinity;
    for (let x = Math.max(0, Math.floor(exact) - 8); x <= 2 * exact && x <= exact + 8; ++x) {
      const whole = Math.abs(x * dpr - Math.round(x * dpr)) < 1e-6;
      if (whole && Math.abs(x - exact) < miss) { best = x; miss = Math.abs(x - exact); }
    }
    return best;
  }
  function layout() {
    const dpr = window.devicePixelRatio || 1;
    layoutRatio = dpr;
    const root = document.documentElement;
    const vw = root.clientWidth || innerWidth, vh = root.clientHeight || innerHeight;
    const w = canvas.width, h = canvas.height;
    const fit = Math.min(vw * dpr / w, vh * dpr / h);
    const k = fit >= 1 ? Math.floor(fit) : fit;
    state.scale = k;
    canvas.classList.toggle('smooth', k < 1);
    canvas.style.width = `${w * k / dpr}px`;
    canvas.style.height = `${h * k / dpr}px`;
    canvas.style.left = `${corner((vw - w * k / dpr) / 2, dpr)}px`;
    canvas.style.top = `${corner((vh - h * k / dpr) / 2, dpr)}px`;
    placeControls();
  }
  let dprQuery = null;
  function watchPixelRatio() {
    if (dprQuery) dprQuery.removeEventListener('change', onPixelRatio);
    dprQuery = matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`);
    dprQuery.addEventListener('change', onPixelRatio);
  }
  function onPixelRatio() { layout(); watchPixelRatio(); }
  addEventListener('resize', layout);
  if (window.visualViewport) visualViewport.addEventListener('resize', layout);
  watchPixelRatio();

  // On the text screen the controls keep clear of the text: where one in
  // its usual place would cover the text or another control, they go one
  // under the other below the text instead.
  function placeControls() {
    const controls = [again, status, fullscreenButton];
    for (const el of controls) el.style.top = el.style.bottom = '';
    if (state.phase !== 'text' || !state.textRows) return;
    const c = canvas.getBoundingClientRect();
    const row = c.height / 25, column = c.width / 80;
    const text = { left: c.left, top: c.top, bottom: c.top + row * state.textRows.length,
                   right: c.left + column * Math.max(...state.textRows.map((r) => r.length)) };
    const meets = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom &&
                            b.top < a.bottom;
    const shown = controls.filter((el) => !el.hidden);
    const boxes = shown.map((el) => el.getBoundingClientRect());
    if (!boxes.some((r, i) => meets(r, text) || boxes.slice(0, i).some((q) => meets(r, q))))
      return;
    const below = text.bottom + row;
    let y = below;
    shown.forEach((el, i) => {
      // The fullscreen control stays in its corner, above where the others
      // go, unless it covers the text.
      if (el === fullscreenButton && !meets(boxes[i], text) && boxes[i].bottom <= below)
        return;
      el.style.top = `${y}px`;
      el.style.bottom = 'auto';
      y = el.getBoundingClientRect().bottom + row;
    });
  }

  function draw(pixels, w, h) {
    if (canvas.width !== w || canvas.height !== h) {
      canvas.width = w;
      canvas.height = h;
      layout();
    } else if ((window.devicePixelRatio || 1) !== layoutRatio) {
      // Not every change of ratio comes with an event.
      layout();
      watchPixelRatio();
    }
    context.putImageData(new ImageData(pixels, w, h), 0, 0);
    if (state.firstPictureMs === null) state.firstPictureMs = performance.now();
  }

  function say(line) {
    status.textContent = line;
    status.hidden = !line;
    placeControls();
  }

  // Fullscreen: the button and Alt+Enter; neither reaches the show.
  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    else if (document.documentElement.requestFullscreen)
      document.documentElement.requestFullscreen().catch(() => {});
  }
  fullscreenButton.addEventListener('pointerdown', (e) => e.stopPropagation());
  fullscreenButton.addEventListener('click', (e) => {
    e.stopPropagation();
    toggleFullscreen();
    fullscreenButton.blur();
  });
  document.addEventListener('fullscreenchange', layout);
  // The control fades while the show runs, until the pointer moves.
  let pointerTimer = 0;
  document.addEventListener('pointermove', () => {
    document.body.classList.add('pointing');
    clearTimeout(pointerTimer);
    pointerTimer = setTimeout(() => document.body.classList.remove('pointing'), 2000);
  });

  // Keys. Shift, Ctrl, Alt and the lock keys alone type nothing; Alt+Enter
  // and F11 belong to the page.
  const kModifiers = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'OS', 'Super',
    'Hyper', 'Fn', 'FnLock', 'CapsLock', 'NumLock', 'ScrollLock', 'Symbol', 'SymbolLock']);
  const kScan = {
    Escape: 0x01, Digit1: 0x02, Digit2: 0x03, Digit3: 0x04, Digit4: 0x05, Digit5: 0x06,
    Digit6: 0x07, Digit7: 0x08, Digit8: 0x09, Digit9: 0x0A, Digit0: 0x0B, Minus: 0x0C,
    Equal: 0x0D, Backspace: 0x0E, Tab: 0x0F, KeyQ: 0x10, KeyW: 0x11, KeyE: 0x12, KeyR: 0x13,
    KeyT: 0x14, KeyY: 0x15, KeyU: 0x16, KeyI: 0x17, KeyO: 0x18, KeyP: 0x19, BracketLeft: 0x1A,
    BracketRight: 0x1B, Enter: 0x1C, KeyA: 0x1E, KeyS: 0x1F, KeyD: 0x20, KeyF: 0x21,
    KeyG: 0x22, KeyH: 0x23, KeyJ: 0x24, KeyK: 0x25, KeyL: 0x26, Semicolon: 0x27, Quote: 0x28,
    Backquote: 0x29, Backslash: 0x2B, KeyZ: 0x2C, KeyX: 0x2D, KeyC: 0x2E, KeyV: 0x2F,
    KeyB: 0x30, KeyN: 0x31, KeyM: 0x32, Comma: 0x33, Period: 0x34, Slash: 0x35, Space: 0x39,
    F1: 0x3B, F2: 0x3C, F3: 0x3D, F4: 0x3E, F5: 0x3F, F6: 0x40, F7: 0x41, F8: 0x42, F9: 0x43,
    F10: 0x44, F12: 0x58, Home: 0x47, ArrowUp: 0x48, PageUp: 0x49, ArrowLeft: 0x4B, ArrowRight: 0x4D,
    End: 0x4F, ArrowDown: 0x50, PageDown: 0x51, Insert: 0x52, Delete: 0x53, NumpadEnter: 0x1C,
  };
  const kAscii = { Enter: 13, Escape: 27, Backspace: 8, Tab: 9 };
  // The BIOS word of a key, or null for one a PC keyboard does not have
  // (media keys, the menu key and the like), which types nothing.
  function keystroke(e) {
    if (!(e.code in kScan) && e.key.length !== 1) return null;
    let ascii = kAscii[e.key] || 0;
    if (e.key.length === 1) ascii = e.key.charCodeAt(0) < 128 ? e.key.charCodeAt(0) : 0;
    if (e.ctrlKey && ascii >= 64 && ascii < 128) ascii &= 0x1F;
    return (kScan[e.code] || 0) << 8 | ascii;
  }
  const keys = [];
  let startKey = null;
  document.addEventListener('keyup', (e) => { if (e.code === startKey) startKey = null; });
  document.addEventListener('keydown', (e) => {
    if (e.altKey && (e.key === 'Enter' || e.code === 'Enter' || e.code === 'NumpadEnter')) {
      e.preventDefault();
      if (!e.repeat) toggleFullscreen();
      return;
    }
    if (e.key === 'F11' || kModifiers.has(e.key)) return;
    const key = keystroke(e);
    if (key === null) return;
    if (!(e.ctrlKey || e.metaKey)) e.preventDefault();
    // The key that started the show is the page's, held down or not.
    if (e.code === startKey) {
      if (e.repeat) return;
      startKey = null;
    }
    if (state.phase === 'start') {
      // Esc leaves fullscreen and is no gesture that allows sound.
      if (e.key === 'Escape') return;
      startKey = e.code;
      start();
    } else if (state.phase === 'running') keys.push(key);
    else if (state.phase === 'text' && e.key === 'Enter' && !e.repeat) {
      // Enter held down on "Play again" would otherwise end the new show
      // with its first repeat.
      startKey = e.code;
      playAgain();
    }
  });
  // A click anywhere starts the show: a click (not a touch's pointerdown)
  // is what every browser counts as the gesture that allows sound.
  document.addEventListener('click', () => { if (state.phase === 'start') start(); });
  canvas.addEventListener('pointerdown', (e) => {
    if (state.phase !== 'running') return;
    e.preventDefault();
    keys.push(0x39 << 8 | 0x20);
  });
  again.addEventListener('click', (e) => { e.stopPropagation(); playAgain(); });

  // The sound: an AudioWorklet running the FM player. Whatever keeps it
  // from starting (no Web Audio, a context the browser will not start, a
  // module that does not load, a worklet that fails or never answers), the
  // show runs silently and the page says why in one line.
  let audio = null, worklet = null;
  const kSoundPatienceMs = 5000;
  async function openSound() {
    // Browsers run sound worklets only on pages from https or this machine.
    if (!window.isSecureContext) throw new Error('(the page is not served over https)');
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context || !window.AudioWorkletNode) throw new Error('in this browser');
    audio = new Context({ latencyHint: 'interactive' });
    const running = audio.resume();
    const [wasm] = await Promise.all([
      fetch('nulvane-fm.wasm').then((r) => {
        if (!r.ok) throw new Error(`(nulvane-fm.wasm did not load: ${r.status} ${r.statusText})`);
        return r.arrayBuffer();
      }, () => { throw new Error('(nulvane-fm.wasm did not load)'); }),
      audio.audioWorklet.addModule('worklet.js').catch(() => {
        throw new Error('(worklet.js did not load)');
      }),
    ]);
    await Promise.race([running, new Promise((r) => setTimeout(r, 1000))]);
    if (audio.state !== 'running') throw new Error('(the browser keeps it off)');
    worklet = new AudioWorkletNode(audio, 'nulvane-fm', {
      numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
      processorOptions: { wasm, captureFrames: options.samples },
    });
    await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('(its player did not answer)')),
                               kSoundPatienceMs);
      worklet.onprocessorerror = () => {
        clearTimeout(timer);
        reject(new Error('(its player failed)'));
      };
      worklet.port.onmessage = (e) => {
        const m = e.data;
        if (m.type === 'ready') { clearTimeout(timer); resolve(); }
        else if (m.type === 'failed') { clearTimeout(timer); reject(new Error('(its player did not load)')); }
        else if (m.type === 'playing') state.music = 'playing';
        else if (m.type === 'stopped') state.music = 'stopped';
        else if (m.type === 'refused') state.music = 'silent';
        else if (m.type === 'samples')
          state.samples = { rate: audio.sampleRate, quantum: m.quantum, data: Array.from(m.samples) };
      };
    });
    // A player that fails later leaves the rest of the show silent.
    worklet.onprocessorerror = () => noSound('(its player failed)');
    worklet.connect(audio.destination);
    if (document.hidden) audio.suspend().catch(() => {});
    state.music = 'ready';
  }
  function noSound(why) {
    state.music = 'silent';
    if (audio) audio.close().catch(() => {});
    audio = worklet = null;
    say(`No sound ${why}: the show runs silently.`);
  }

  // What the show's machine asks of the page.
  let consoleBytes = [];
  let lastResume = 0;
  const frames = state.frames;
  function showPaused() {
    const now = performance.now();
    if (lastResume) {
      const busy = now - lastResume;
      frames.busyMs += busy;
      frames.longest = Math.max(frames.longest, busy);
    }
    return now;
  }
  function showResumed() { lastResume = performance.now(); }
  const host = {
    present(pixels, w, h) {
      draw(pixels, w, h);
      if (state.phase === 'running' && state.firstShowPictureMs === null)
        state.firstShowPictureMs = performance.now();
    },
    nextRefresh() {
      const paused = showPaused();
      return new Promise((resolve) => requestAnimationFrame(() => {
        const now = performance.now();
        if (frames.firstMs === null) frames.firstMs = paused;
        frames.lastMs = now;
        ++frames.count;
        showResumed();
        resolve();
      }));
    },
    showClockMs,
    yieldNow() { return new Promise((resolve) => setTimeout(resolve, 0)); },
    hold(page) {
      state.held = page;
      return new Promise((resolve) => {
        state.release = () => { state.held = null; state.release = null; resolve(); };
      });
    },
    takeKey() { return keys.length ? keys.shift() : -1; },
    pageHash(high, low) {
      state.pageHashes.push((high >>> 0).toString(16).padStart(8, '0') +
                            (low >>> 0).toString(16).padStart(8, '0'));
    },
    musicStart(module, gain) {
      if (worklet) worklet.port.postMessage({ type: 'start', module, gain }, [module.buffer]);
    },
    musicStop() { if (worklet) worklet.port.postMessage({ type: 'stop' }); },
    console(bytes) { for (const b of bytes) consoleBytes.push(b); },
  };

  // The 80x25 screen the program returns to: where it was started, what
  // it printed, and the prompt again.
  function textScreen() {
    const rows = [Array.from('C:\\>NULVANE', (c) => c.charCodeAt(0))];
    let row = [];
    for (const b of consoleBytes) {
      if (b === 10) { rows.push(row); row = []; } else if (b !== 13) row.push(b);
    }
    if (row.length) rows.push(row);
    rows.push([], Array.from('C:\\>', (c) => c.charCodeAt(0)));
    while (rows.length > 25) rows.shift();
    const cells = new Uint8Array(80 * 25).fill(32);
    rows.forEach((r, y) => cells.set(r.slice(0, 80), y * 80));
    const at = Module._nv_alloc(cells.length);
    Module.HEAPU8.set(cells, at);
    const screens = [[4, rows.length - 1], [-1, -1]].map(([column, row]) =>
      new Uint8ClampedArray(Module.HEAPU8.buffer,
                            Module._nv_text_screen(at, cells.length, column, row),
                            640 * 400 * 4).slice());
    Module._nv_free(at);
    draw(screens[0], 640, 400);
    state.textRows = rows.map((r) => String.fromCharCode(...r));
    // The cursor blinks as the text mode's does, about twice a second.
    let shown = 0;
    blink = setInterval(() => {
      if (state.phase === 'text') draw(screens[shown ^= 1], 640, 400);
    }, 267);
  }

  let blink = 0;
  async function runShow() {
    clearInterval(blink);
    state.phase = 'running';
    document.body.classList.add('running');
    state.pageHashes = [];
    state.textRows = null;
    state.exitStatus = null;
    again.hidden = true;
    consoleBytes = [];
    keys.length = 0;
    canvas.style.cursor = 'none';
    const virtual = options.clock === 'virtual';
    if (!Module._nv_options(virtual ? 1 : 0, options.fps, options.seed !== null ? 1 : 0,
                            options.seed ?? 0, options.memory, options.hashes) ||
        !options.keyat.every((t) => Module._nv_add_key(t))) {
      refuse('The show did not take the options the page read from its address.');
      return;
    }
    for (const p of options.hold) Module._nv_add_hold(p);
    state.showStartedMs = performance.now();
    lastResume = state.showStartedMs;
    const exit = Module._nv_synchronous()
      ? Module._nv_run() : await Module.ccall('nv_run', 'number', [], [], { async: true });
    state.showEndedMs = performance.now();
    state.exitStatus = exit;
    canvas.style.cursor = '';
    document.body.classList.remove('running');
    textScreen();
    state.phase = 'text';
    again.hidden = false;
    placeControls();
  }

  let starting = false;
  async function start() {
    if (starting) return;
    starting = true;
    state.phase = 'starting';
    try { await openSound(); } catch (e) { noSound(e.message); }
    runShow();
  }
  function playAgain() {
    if (state.phase !== 'text') return;
    runShow();
  }

  // A parameter the page does not take: the start screen, the line that
  // says why, and no show.
  function refuse(line) {
    state.phase = 'refused';
    state.error = line;
    document.body.classList.remove('running');
    canvas.style.cursor = 'default';
    say(`${line} ?help lists what the page takes.`);
  }

  // The show's module: its script, then its WebAssembly, each reported by
  // name if it does not load; then the start screen.
  function loadShow() {
    const previous = window.Module || {};
    window.Module = Object.assign(previous, {
      host,
      instantiateWasm(imports, receive) {
        fetch('nulvane-show.wasm').then((r) => {
          if (!r.ok) throw new Error(`nulvane-show.wasm did not load (${r.status} ${r.statusText}).`);
          return r.arrayBuffer();
        }, () => { throw new Error('nulvane-show.wasm did not load (no answer from the server).'); })
          .then((bytes) => {
            // What the server sent in its place, or what this browser
            // cannot compile.
            const magic = new Uint8Array(bytes, 0, Math.min(4, bytes.byteLength));
            if (String.fromCharCode(...magic) !== '\0asm')
              throw new Error(`the server's nulvane-show.wasm is no WebAssembly (${
                bytes.byteLength} bytes).`);
            return WebAssembly.instantiate(bytes, imports).catch(() => {
              throw new Error('this browser cannot run nulvane-show.wasm: it needs WebAssembly ' +
                              'with SIMD (any current browser).');
            });
          })
          .then(({ instance, module }) => receive(instance, module),
                (e) => say(`The show cannot start: ${e.message}`));
        return {};
      },
      onRuntimeInitialized() {
        const px = Module._nv_start_screen();
        draw(new Uint8ClampedArray(Module.HEAPU8.buffer, px, 320 * 240 * 4).slice(), 320, 240);
        if (state.error) refuse(state.error);
        else state.phase = 'start';
      },
      onAbort() { say('The show stopped: its WebAssembly failed.'); },
    });
    const script = document.createElement('script');
    script.src = 'nulvane-show.js';
    script.onerror = () => fetch(script.src, { method: 'HEAD' })
      .then((r) => `${r.status} ${r.statusText}`, () => 'no answer from the server')
      .then((why) => say(`The show cannot start: nulvane-show.js did not load (${why}).`));
    document.body.appendChild(script);
  }

  layout();
  if (location.protocol === 'file:') {
    // Browsers load no WebAssembly and no worklet from files.
    state.phase = 'unserved';
    say('This page must be served by a web server, not opened as a file: ' +
        'run ./run web, or python3 -m http.server in its folder and open ' +
        'http://localhost:8000/.');
  } else if (options.help) {
    state.phase = 'help';
    const help = document.getElementById('help');
    help.textContent = kHelp;
    help.hidden = false;
    fullscreenButton.hidden = true;
  } else {
    loadShow();
  }
})();
