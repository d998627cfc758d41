'use strict';
// The page around the show: the canvas and its scale, the keys, the sound
// worklet, the start screen and the text screen the program returns to.
//
// URL parameters (for comparing with the headless capture):
//   clock=virtual  the capture's virtual clock, 1/fps of a second a page
//   fps=N seed=N   as the capture's --fps and --seed
//   keyat=S,S...   keystrokes at show times S (virtual clock only)
//   memory=KB      the machine's memory budget
//   hold=P,P...    stop on these pages until released (virtual clock only)
//   hashes=1       keep a hash of every page
//   samples=N      keep the first N frames the worklet plays
(() => {
  const params = new URLSearchParams(location.search);
  const num = (name, fallback) => {
    const v = params.get(name);
    return v !== null && v !== '' && Number.isFinite(Number(v)) ? Number(v) : fallback;
  };
  const list = (name) => (params.get(name) || '').split(',').filter((s) => s !== '')
    .map(Number).filter(Number.isFinite);

  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d', { alpha: false });
  const status = document.getElementById('status');
  const again = document.getElementById('again');
  const fullscreenButton = document.getElementById('fullscreen');

  // What the page is doing, for the person's tests and ours.
  const state = window.nulvane = {
    phase: 'loading',        // loading, start, starting (the sound), running, text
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
    frames: { count: 0, busyMs: 0, firstMs: null, lastMs: null, longest: 0 },
  };

  // The canvas at the largest whole multiple of its size that fits, in
  // device pixels, centred on a whole device pixel.
  let layoutRatio = 0;
  function layout() {
    const dpr = window.devicePixelRatio || 1;
    layoutRatio = dpr;
    const w = canvas.width, h = canvas.height;
    const k = Math.max(1, Math.floor(Math.min(innerWidth * dpr / w, innerHeight * dpr / h)));
    state.scale = k;
    canvas.style.width = `${w * k / dpr}px`;
    canvas.style.height = `${h * k / dpr}px`;
    canvas.style.left = `${Math.max(0, Math.floor((innerWidth * dpr - w * k) / 2)) / dpr}px`;
    canvas.style.top = `${Math.max(0, Math.floor((innerHeight * dpr - h * k) / 2)) / dpr}px`;
  }
  let dprQuery = null;
  function watchPixelRatio() {
    if (dprQuery) dprQuery.removeEventListener('change', onPixelRatio);
    dprQuery = matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`);
    dprQuery.addEventListener('change', onPixelRatio);
  }
  function onPixelRatio() { layout(); watchPixelRatio(); }
  addEventListener('resize', layout);
  watchPixelRatio();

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
    else if (state.phase === 'text' && e.key === 'Enter' && !e.repeat) playAgain();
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

  // The sound: an AudioWorklet running the FM player. No context, or one
  // the browser will not start, and the show runs silently.
  let audio = null, worklet = null;
  async function openSound() {
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context || !window.AudioWorkletNode) throw new Error('no Web Audio');
    audio = new Context({ latencyHint: 'interactive' });
    const running = audio.resume();
    const [wasm] = await Promise.all([
      fetch('nulvane-fm.wasm').then((r) => {
        if (!r.ok) throw new Error('no music module');
        return r.arrayBuffer();
      }),
      audio.audioWorklet.addModule('worklet.js'),
    ]);
    await Promise.race([running, new Promise((r) => setTimeout(r, 1000))]);
    if (audio.state !== 'running') throw new Error('the browser keeps the sound off');
    worklet = new AudioWorkletNode(audio, 'nulvane-fm', {
      numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
      processorOptions: { wasm, captureFrames: num('samples', 0) },
    });
    await new Promise((resolve, reject) => {
      worklet.port.onmessage = (e) => {
        const m = e.data;
        if (m.type === 'ready') resolve();
        else if (m.type === 'failed') reject(new Error(m.message));
        else if (m.type === 'playing') state.music = 'playing';
        else if (m.type === 'stopped') state.music = 'stopped';
        else if (m.type === 'refused') state.music = 'silent';
        else if (m.type === 'samples')
          state.samples = { rate: audio.sampleRate, quantum: m.quantum, data: Array.from(m.samples) };
      };
    });
    worklet.connect(audio.destination);
    state.music = 'ready';
  }
  function noSound() {
    state.music = 'silent';
    if (audio) audio.close().catch(() => {});
    audio = worklet = null;
    say('No sound in this browser: the show runs silently.');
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
    const virtual = params.get('clock') === 'virtual';
    const seed = params.get('seed');
    Module._nv_options(virtual ? 1 : 0, num('fps', 60), seed !== null ? 1 : 0,
                       num('seed', 0) >>> 0, num('memory', 0) >>> 0, num('hashes', 0) ? 1 : 0);
    if (virtual) {
      for (const p of list('hold')) Module._nv_add_hold(p >>> 0);
      for (const s of list('keyat')) Module._nv_add_key(s);
    }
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
  }

  let starting = false;
  async function start() {
    if (starting) return;
    starting = true;
    state.phase = 'starting';
    try { await openSound(); } catch (e) { noSound(); }
    runShow();
  }
  function playAgain() {
    if (state.phase !== 'text') return;
    runShow();
  }

  // The start screen, once the show's module is there.
  const previous = window.Module || {};
  window.Module = Object.assign(previous, {
    host,
    onRuntimeInitialized() {
      const px = Module._nv_start_screen();
      draw(new Uint8ClampedArray(Module.HEAPU8.buffer, px, 320 * 240 * 4).slice(), 320, 240);
      state.phase = 'start';
    },
    onAbort() {
      say('The show cannot run here: its WebAssembly did not load (it needs a current browser).');
    },
  });
  layout();
})();
