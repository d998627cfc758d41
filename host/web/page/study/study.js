'use strict';
// The study mode (index.html?study): the show on the virtual clock, paused,
// stepped and sought, with the machine's parts beside it. Loaded by the page
// only with ?study; the normal page never loads this file or its modules.
//
// The show runs in nulvane-study.wasm, which stops at every page it is
// asked for and waits for the next one to be named (Module.study.landed);
// every panel reads the machine and the show's objects there, at that page.
// The sound is the study worklet's, sought to the page's time.
(() => {
  const kTimerHz = 1193182;
  const kUnitsPerSecond = kTimerHz / 64;
  const kSpeeds = [0.25, 0.5, 1, 2];
  const kKindNames = ['', 'title', 'script page', 'dot sphere', 'dot logo', 'text burst'];
  const kTransitionNames = ['none', 'none', 'none', 'none', 'none', 'none', 'plasma dissolve',
                            'ragged-edge wipe'];
  const kNoteNames = ['C-', 'C#', 'D-', 'D#', 'E-', 'F-', 'F#', 'G-', 'G#', 'A-', 'A#', 'B-'];
  // Each channel's two operators, as register offsets (modulator, carrier).
  const kOperators = [[0, 3], [1, 4], [2, 5], [8, 11], [9, 12], [10, 13], [16, 19], [17, 20],
                      [18, 21]];
  const kPanels = [['video', 'V', 'Video memory'], ['frames', 'F', "The show's frames"],
                   ['dac', 'D', 'The DAC'], ['sequencer', 'S', 'The sequencer'],
                   ['music', 'M', 'The music'], ['memory', 'B', 'Memory (the budget)']];
  const kKeys = [
    ['Space', 'pause / play'], ['\u2192 \u2190', 'one page forward / back'],
    ['PgDn PgUp', 'next / previous scene'], ['Home End', 'first page / last scene'],
    ['1 2 3 4', 'speed 1/4, 1/2, 1, 2'],
    ['V F D S M B', 'show / hide a panel'], ['click, drag', 'the timeline seeks'],
  ];

  // The parameters: seed, fps and memory as the normal page takes them;
  // page=N starts there.
  const search = new URLSearchParams(location.search);
  const whole = (name, least, most, fallback) => {
    if (!search.has(name)) return fallback;
    const v = search.get(name);
    return /^[0-9]+$/.test(v) && Number(v) >= least && Number(v) <= most ? Number(v) : null;
  };
  const options = {
    fps: whole('fps', 1, 1000, 60),
    seed: whole('seed', 0, 4294967295, null),
    memory: whole('memory', 1, 1048576, 0),
    page: whole('page', 0, 4294967295, 0),
  };
  const refused = Object.entries(options).find(([name, v]) => v === null && search.has(name));
  if (options.seed === null && !search.has('seed'))
    options.seed = Math.floor((Date.now() % 86400000) * kTimerHz / 65536 / 1000);

  // The layout: the picture, its controls and the timeline on the left; the
  // panels on the right.
  document.title = 'Nulvane in the Real Mode: study';
  document.body.innerHTML = '';
  for (const old of document.querySelectorAll('style')) old.remove();
  const style = document.createElement('style');
  style.textContent = `
    html, body { overflow: auto; }
    body { margin: 0; background: #000; color: #bbb; font: 13px/1.35 monospace; }
    #study { display: flex; flex-wrap: wrap; gap: 12px; padding: 8px; align-items: flex-start; }
    #left { flex: none; }
    #panels { flex: 1 1 560px; display: flex; flex-wrap: wrap; gap: 10px; align-items: flex-start; }
    canvas { image-rendering: pixelated; image-rendering: crisp-edges; display: block; }
    #panels canvas { outline: 1px solid #333; }
    section { border: 1px solid #444; padding: 6px; }
    section.hidden > .body { display: none; }
    section h2 { font-size: 13px; margin: 0 0 4px; color: #fff; cursor: pointer; }
    section h2::before { content: '\\25BE  '; }
    section.hidden h2::before { content: '\\25B8  '; }
    .row { display: flex; flex-wrap: wrap; gap: 8px; align-items: flex-start; }
    figure { margin: 0; width: min-content; }
    .bar { display: inline-block; width: 240px; height: 8px; background: #333; vertical-align: middle; }
    .barrow { white-space: pre; }
    .bar > span { display: block; height: 100%; background: #69f; }
    figcaption { color: #999; }
    #panels figure.marked canvas { outline: 2px solid #ff0; }
    figure.marked figcaption { color: #ff0; }
    button { background: #111; color: #ddd; border: 1px solid #555; font: inherit;
             padding: 2px 7px; cursor: pointer; }
    button.on { background: #225; border-color: #99f; color: #fff; }
    #controls { display: flex; gap: 4px; flex-wrap: wrap; margin: 6px 0; align-items: center; }
    #where { margin-left: 8px; }
    #timeline { cursor: pointer; margin: 4px 0; }
    #keys td:first-child { color: #fff; padding-right: 10px; }
    #pointer { min-height: 1.4em; color: #fff; }
    pre { margin: 0; }
    .now { background: #335; color: #fff; }
    table.channels td { padding: 0 6px; }
    .track { display: inline-block; width: 80px; height: 8px; background: #333; vertical-align: middle; }
    .meter { display: block; height: 100%; background: #3c3; }
    .muted { color: #666; }
    #line { color: #fc6; min-height: 1.4em; }
    #legend span.swatch { display: inline-block; width: 10px; height: 10px; margin: 0 4px 0 8px; }
  `;
  document.head.appendChild(style);
  const el = (tag, attrs = {}, ...children) => {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs)) {
      if (k === 'class') e.className = v; else if (k === 'text') e.textContent = v;
      else e.setAttribute(k, v);
    }
    for (const c of children) e.append(c);
    return e;
  };
  // Text that changes only when it differs: an equal assignment would still
  // have the browser lay the page out again at every page.
  const setText = (e, text) => { if (e.textContent !== text) e.textContent = text; };
  const setWidth = (e, width) => { if (e.style.width !== width) e.style.width = width; };
  const root = el('div', { id: 'study' });
  const left = el('div', { id: 'left' });
  const panelsBox = el('div', { id: 'panels' });
  root.append(left, panelsBox);
  document.body.append(root);

  const screen = el('canvas', { id: 'screen', width: 320, height: 240,
                                'aria-label': 'The intro' });
  const controls = el('div', { id: 'controls' });
  const timeline = el('canvas', { id: 'timeline', width: 640, height: 44 });
  const where = el('span', { id: 'where' });
  const line = el('div', { id: 'line' });
  const pointer = el('div', { id: 'pointer' });
  const keysTable = el('table', { id: 'keys' });
  for (const [k, what] of kKeys)
    keysTable.append(el('tr', {}, el('td', { text: k }), el('td', { text: what })));
  const legend = el('div', { id: 'legend' });
  left.append(screen, controls, timeline, legend, line, pointer,
              el('div', { text: 'Keys in study mode (the show does not end on a key):' }),
              keysTable);

  const button = (label, title, action) => {
    const b = el('button', { type: 'button', title, text: label });
    b.addEventListener('click', (e) => { e.currentTarget.blur(); action(); });
    controls.append(b);
    return b;
  };
  button('|\u25C0\u25C0', 'previous scene (PgUp)', () => sceneStep(-1));
  button('\u25C0|', 'one page back (\u2190)', () => step(-1));
  const playButton = button('\u25B6', 'play / pause (Space)', () => togglePlay());
  button('|\u25B6', 'one page forward (\u2192)', () => step(1));
  button('\u25B6\u25B6|', 'next scene (PgDn)', () => sceneStep(1));
  const speedButtons = kSpeeds.map((s, i) =>
    button(s === 0.25 ? '1/4' : s === 0.5 ? '1/2' : String(s), `speed ${s} (${i + 1})`,
           () => setSpeed(s)));
  controls.append(where);

  // The picture and every panel at whole device pixels a pixel.
  const dpr = () => window.devicePixelRatio || 1;
  function sharp(canvas, k) {
    const r = dpr();
    const device = Math.max(1, Math.round(k * r));
    canvas.style.width = `${canvas.width * device / r}px`;
    canvas.style.height = `${canvas.height * device / r}px`;
  }
  // The timeline as wide as the picture, one canvas pixel a device pixel.
  function layoutAll() {
    sharp(screen, 2);
    left.style.width = screen.style.width;
    timeline.width = 320 * Math.max(1, Math.round(2 * dpr()));
    timeline.height = 44 * Math.max(1, Math.round(dpr()));
    timeline.style.width = screen.style.width;
    timeline.style.height = `${timeline.height / dpr()}px`;
    for (const c of document.querySelectorAll('#panels canvas')) sharp(c, Number(c.dataset.k || 1));
    drawTimeline();
  }
  addEventListener('resize', layoutAll);

  // The panels.
  const panels = {};
  for (const [id, key, title] of kPanels) {
    const body = el('div', { class: 'body' });
    const section = el('section', { id: `panel-${id}` }, el('h2', { text: `${title} (${key})` }),
                       body);
    section.querySelector('h2').addEventListener('click', () => togglePanel(id));
    panelsBox.append(section);
    panels[id] = { section, body, key, shown: true };
  }
  function togglePanel(id) {
    const p = panels[id];
    p.shown = !p.shown;
    p.section.classList.toggle('hidden', !p.shown);
    if (p.shown && info) drawPanels();
  }
  const figure = (canvas, caption) => {
    const cap = el('figcaption', { text: caption });
    const f = el('figure', {}, canvas, cap);
    f.cap = cap;
    return f;
  };
  const picture = (id, w, h, caption, k = 1) => {
    const c = el('canvas', { id, width: w, height: h, 'data-k': k });
    watchPointer(c, caption);
    return figure(c, caption);
  };

  // Video memory: the four planes as they are stored, 80 addresses a row
  // (so that each page is a band of rows), and the three pages decoded.
  const planesFig = picture('planes', 320, 820,
    'the four planes, 80 addresses a row: plane 0 | 1 | 2 | 3; pages at rows 0, 256, 512');
  const pageStarts = [0x0000, 0x5000, 0xA000];
  const pageFigs = pageStarts.map((s, i) =>
    picture(`vga-page-${i}`, 320, 240, `page at ${hex4(s)}`));
  const vmemText = el('pre', { id: 'vmem-text' });
  panels.video.body.append(vmemText, el('div', { class: 'row' }, planesFig,
                                        el('div', {}, ...pageFigs)));

  // The show's frames and the pool.
  const shownFig = picture('frame-shown', 256, 240, 'ShownFrame');
  const incomingFig = picture('frame-incoming', 256, 240, 'IncomingFrame');
  const maskFig = picture('frame-mask', 256, 240, 'MaskFrame (white: bit 7 set)');
  const poolRow = el('div', { class: 'row', id: 'pool' });
  const poolFigs = [];
  panels.frames.body.append(el('div', { class: 'row' }, shownFig, incomingFig, maskFig),
                            el('div', { text: 'The plasma pool (through the DAC):' }), poolRow);

  // The DAC.
  const dacCanvas = el('canvas', { id: 'dac', width: 256, height: 256, 'data-k': 1 });
  const dacText = el('div', { id: 'dac-text', text: ' ' });
  panels.dac.body.append(dacCanvas, dacText,
    el('div', { text: 'a dot: used by the page on screen; point at an entry or a pixel' }));
  let pointedEntry = -1;
  dacCanvas.addEventListener('mousemove', (e) => {
    const r = dacCanvas.getBoundingClientRect();
    const x = Math.floor((e.clientX - r.left) / r.width * 16);
    const y = Math.floor((e.clientY - r.top) / r.height * 16);
    if (x >= 0 && x < 16 && y >= 0 && y < 16) pointAt(y * 16 + x, `DAC entry`);
  });

  const seqText = el('pre', { id: 'sequencer-text' });
  const bar = (label) => {
    const fill = el('span');
    const row = el('div', { class: 'barrow' }, `${label} `, el('span', { class: 'bar' }, fill));
    row.fill = fill;
    return row;
  };
  const sceneBar = bar('scene     '), changeBar = bar('transition');
  panels.sequencer.body.append(seqText, sceneBar, changeBar);

  const ordersBox = el('pre', { id: 'orders' });
  const patternBox = el('pre', { id: 'pattern' });
  const channelsTable = el('table', { class: 'channels', id: 'channels' });
  panels.music.body.append(ordersBox, patternBox, channelsTable);
  const muteButtons = [], soloButtons = [], meters = [], channelCells = [];
  channelsTable.append(el('tr', {}, ...['ch', 'note (chip)', 'key', 'mod', 'car', 'level', '']
    .map((t) => el('td', { text: t }))));
  for (let ch = 0; ch < 9; ++ch) {
    const cells = [0, 1, 2, 3, 4].map(() => el('td'));
    const meter = el('span', { class: 'meter' });
    const mute = el('button', { type: 'button', text: 'mute' });
    const solo = el('button', { type: 'button', text: 'solo' });
    // (Blurred at once, so that Space stays the play key.)
    mute.addEventListener('click', (e) => {
      e.currentTarget.blur();
      muted ^= 1 << ch;
      solo_ = -1;
      applyMute();
    });
    solo.addEventListener('click', (e) => {
      e.currentTarget.blur();
      solo_ = solo_ === ch ? -1 : ch;
      applyMute();
    });
    channelsTable.append(el('tr', { id: `channel-${ch}` }, ...cells,
                            el('td', {}, el('span', { class: 'track' }, meter)),
                            el('td', {}, mute, solo)));
    setText(cells[0], String(ch + 1));
    muteButtons.push(mute); soloButtons.push(solo); meters.push(meter); channelCells.push(cells);
  }

  const memText = el('pre', { id: 'memory-text' });
  panels.memory.body.append(memText);

  // What the page is doing, for the person's tests and ours.
  const state = window.nulvane = {
    phase: 'loading', mode: 'study', error: null, page: 0, total: 0, playing: false, speed: 1,
    ended: false, lastSeekMs: null, reportCount: 0, soundSeeks: 0, seeks: [], sceneStarts: [], music: 'none', reports: [],
    mute: 0, soughtMs: null, hash: () => (Module._nv_study_hash ? Module.UTF8ToString(Module._nv_study_hash()) : ''),
    seek: (page) => go(page, true), step, sceneStep, play, pause, setSpeed,
    setMute: (mask) => { muted = mask; solo_ = -1; applyMute(); },
    landings: 0, busyMs: 0,
  };
  function say(text) { line.textContent = text; }
  if (refused) {
    state.phase = 'refused';
    state.error = `The study's ${refused[0]} takes a whole number in its range.`;
    say(state.error);
    return;
  }

  // The machine, as of the page landed on.
  let info = null;
  let dac32 = new Uint32Array(256);  // RGBA words of the DAC, 8-bit
  let dac6 = new Uint8Array(768);
  const heap = () => Module.HEAPU8;
  function hex4(v) { return `${v.toString(16).toUpperCase().padStart(4, '0')}h`; }
  function hex2(v) { return `${v.toString(16).toUpperCase().padStart(2, '0')}h`; }
  const widen = (v) => Math.floor((v * 255 + 31) / 63);

  function readInfo() {
    const at = Module._nv_study_info() >> 2;
    const a = new Int32Array(heap().buffer, at * 4, 64);
    const i = {
      page: a[0], ended: a[1], start: a[2], mapMask: Array.from(a.subarray(4, 4 + a[3])),
      scene: a[12], elapsed: a[13], duration: a[14], incoming: a[15], incomingElapsed: a[16],
      incomingDuration: a[17], transition: a[18], transitionElapsed: a[19],
      transitionLength: a[20], level: a[21], clock: a[22] >>> 0, plasmaTop: a[23],
      lastPlasma: a[24], budget: a[25], inUse: a[26], blocks: a[27], order: a[28], row: a[29],
      pattern: a[30], speed: a[31], ticks: a[32], musicStopped: a[33], sceneKind: a[34],
      incomingKind: a[35],
    };
    const d = new Uint8Array(heap().buffer, Module._nv_study_dac(), 768);
    dac6 = d.slice();
    for (let k = 0; k < 256; ++k)
      dac32[k] = (0xFF000000 | widen(d[3 * k + 2]) << 16 | widen(d[3 * k + 1]) << 8 |
                  widen(d[3 * k])) >>> 0;
    return i;
  }

  // A panel's picture, in the DAC's colours from the show's module
  // (Session::Image); `indexAt` names the entry under a pixel when pointed at.
  // A canvas already showing the picture is left as it is.
  function paint(figureEl, which, w, h, indexAt) {
    const canvas = figureEl.querySelector('canvas');
    canvas.indexAt = indexAt;
    const ptr = Module._nv_study_image(which, canvas.painted ? 1 : 0);
    if (!ptr) return;
    canvas.painted = true;
    const ctx = canvas.getContext('2d', { alpha: false });
    ctx.putImageData(new ImageData(new Uint8ClampedArray(heap().buffer, ptr, w * h * 4), w, h),
                     0, 0);
  }
  const planeByte = (p, a) => heap()[Module._nv_study_plane(p) + (a & 0xFFFF)];
  const pageIndexAt = (start) => (x, y) => planeByte(x & 3, start + 80 * y + (x >> 2));
  const frameIndexAt = (which) => (x, y) => heap()[Module._nv_study_frame(which) + y * 256 + x];
  function view(ptr, n) { return new Uint8Array(heap().buffer, ptr, n).slice(); }

  function drawScreen() {
    const ctx = screen.getContext('2d', { alpha: false });
    const px = new Uint8ClampedArray(heap().buffer, Module._nv_study_picture(), 320 * 240 * 4);
    ctx.putImageData(new ImageData(px, 320, 240), 0, 0);
  }

  let poolDrawnFor = null;
  function drawPanels() {
    const i = info;
    if (panels.video.shown) {
      paint(planesFig, 0, 320, 820, (x, y) => planeByte(Math.floor(x / 80), y * 80 + x % 80));
      pageStarts.forEach((s, n) => {
        paint(pageFigs[n], 1 + n, 320, 240, pageIndexAt(s));
        const on = s === i.start;
        pageFigs[n].classList.toggle('marked', on);
        setText(pageFigs[n].cap, `page at ${hex4(s)}${on ? ': on screen' : ''}`);
      });
      setText(vmemText,
        `CRTC start address ${hex4(i.start)} (the page on screen)\n` +
        `Map Mask writes since the page before: ${i.mapMask.map(hex2).join(' ') || 'none'}`);
    }
    if (panels.frames.shown) {
      paint(shownFig, 4, 256, 240, frameIndexAt(0));
      paint(incomingFig, 5, 256, 240, frameIndexAt(1));
      paint(maskFig, 6, 256, 240, frameIndexAt(2));
      if (poolDrawnFor !== i.plasmaTop) {
        poolRow.innerHTML = '';
        poolFigs.length = 0;
        for (let k = 0; k <= i.plasmaTop; ++k) {
          const f = picture(`pool-${k}`, 256, 240, `plasma ${k}`);
          poolFigs.push(f);
          poolRow.append(f);
          paint(f, 7 + k, 256, 240, frameIndexAt(3 + k));
          sharp(f.querySelector('canvas'), 1);
        }
        if (i.plasmaTop < 0) poolRow.append(el('div', { text: 'not made yet' }));
        poolDrawnFor = i.plasmaTop;
      }
      poolFigs.forEach((f, k) => {
        f.classList.toggle('marked', k === i.lastPlasma);
        setText(f.cap, `plasma ${k}${k === i.lastPlasma ? ': picked last' : ''}`);
      });
    }
    if (panels.dac.shown) drawDac();
    if (panels.sequencer.shown) drawSequencer();
    if (panels.music.shown) drawMusic();
    if (panels.memory.shown) drawMemory();
  }

  let dacDrawn = '';
  function drawDac() {
    const used = new Uint8Array(heap().buffer, Module._nv_study_used(), 256);
    const key = `${pointedEntry} ${used.join('')} ${dac32.join(',')}`;
    if (key === dacDrawn) return;
    dacDrawn = key;
    const ctx = dacCanvas.getContext('2d', { alpha: false });
    for (let k = 0; k < 256; ++k) {
      const x = (k % 16) * 16, y = Math.floor(k / 16) * 16;
      const c = dac32[k];
      ctx.fillStyle = `rgb(${c & 255},${c >> 8 & 255},${c >> 16 & 255})`;
      ctx.fillRect(x, y, 16, 16);
      if (used[k]) {
        const light = (c & 255) + (c >> 8 & 255) + (c >> 16 & 255) > 380;
        ctx.fillStyle = light ? '#000' : '#fff';
        ctx.fillRect(x + 6, y + 6, 4, 4);
      }
      if (k === pointedEntry) {
        ctx.strokeStyle = '#ff0';
        ctx.lineWidth = 2;
        ctx.strokeRect(x + 1, y + 1, 14, 14);
      }
    }
    state.usedEntries = used.reduce((a, b) => a + b, 0);
  }
  function pointAt(entry, where_) {
    pointedEntry = entry;
    const t = `${where_}: entry ${entry} = (${dac6[3 * entry]}, ${dac6[3 * entry + 1]}, ${
      dac6[3 * entry + 2]}) of 63`;
    setText(pointer, t);
    setText(dacText, t);
    if (info && panels.dac.shown) drawDac();
  }
  function watchPointer(canvas, caption) {
    canvas.addEventListener('mousemove', (e) => {
      if (!canvas.indexAt || !info || state.ended) return;
      const r = canvas.getBoundingClientRect();
      const x = Math.floor((e.clientX - r.left) / r.width * canvas.width);
      const y = Math.floor((e.clientY - r.top) / r.height * canvas.height);
      if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height) return;
      const entry = canvas.indexAt(x, y);
      if (entry !== undefined) pointAt(entry, `${caption.split(':')[0]} (${x}, ${y})`);
    });
  }
  screen.addEventListener('mousemove', (e) => {
    if (!info || state.ended) return;
    const r = screen.getBoundingClientRect();
    const x = Math.floor((e.clientX - r.left) / r.width * 320);
    const y = Math.floor((e.clientY - r.top) / r.height * 240);
    if (x >= 0 && y >= 0 && x < 320 && y < 240) pointAt(pageIndexAt(info.start)(x, y), `screen (${x}, ${y})`);
  });

  const seconds = (units) => (units / kUnitsPerSecond).toFixed(2);
  function sceneName(n, kind) {
    if (n === 0) return 'the title (opening scene)';
    const text = Module._nv_study_scene_text(n);
    return `scene ${n} of 32: ${kKindNames[kind] || '?'}${text ? ` "${Module.UTF8ToString(text)}"` : ''}`;
  }
  function drawSequencer() {
    const i = info;
    const lines = [];
    if (i.elapsed < 0) {
      lines.push('start-up: the title is on screen; RunShow has not begun');
    } else {
      lines.push(`current  ${sceneName(i.scene, i.sceneKind)}`);
      lines.push(`         Elapsed ${i.elapsed} of Duration ${i.duration} units ` +
                 `(${seconds(i.elapsed)} s of ${seconds(i.duration)} s)`);
      if (i.incoming >= 0) {
        lines.push(`incoming ${sceneName(i.incoming, i.incomingKind)}`);
        lines.push(`         Elapsed ${i.incomingElapsed} of ${i.incomingDuration} units`);
        const pct = Math.min(100, 100 * i.transitionElapsed / i.transitionLength);
        lines.push(`changing ${kTransitionNames[i.transition]}: ${i.transitionElapsed} of ` +
                   `${i.transitionLength} units (${pct.toFixed(0)}%)` +
                   (i.transition === 6 ? `, Level ${i.level}` : ''));
      } else {
        lines.push('holding  (no transition)');
      }
    }
    lines.push(`clock    ReadClock ${i.clock} counts (${(i.clock / kTimerHz).toFixed(3)} s)`);
    lines.push(`page     ${i.page} of ${state.total} at ${options.fps} pages a second`);
    setText(seqText, lines.join('\n'));
    const fraction = (a, b) => `${Math.max(0, Math.min(100, b > 0 ? 100 * a / b : 0))}%`;
    setWidth(sceneBar.fill, fraction(i.elapsed, i.duration));
    setWidth(changeBar.fill, i.incoming >= 0 ? fraction(i.transitionElapsed, i.transitionLength) : '0%');
  }

  let module = null;
  let keyOnsHeard = new Array(9).fill(0), peaks = new Array(9).fill(0);
  function noteName(n) { return `${kNoteNames[(n - 1) % 12]}${Math.floor((n - 1) / 12)}`; }
  // The note nearest to what the chip plays for an F-number and block.
  function chipNote(fnum, block) {
    if (!fnum) return '---';
    const hz = fnum * 49716 / 2 ** (20 - block);
    const midi = Math.round(69 + 12 * Math.log2(hz / 440));
    return `${kNoteNames[((midi % 12) + 12) % 12]}${Math.floor(midi / 12) - 1}`;
  }
  function drawMusic() {
    const i = info;
    if (!module) module = view(Module._nv_study_module(), Module._nv_study_module_size());
    const orders = [];
    for (let k = 0; k < 51 && module[1536 + k] !== 0xFF; ++k) orders.push(module[1536 + k]);
    const o = orders.map((p, k) => (k === i.order ? `[${String(p).padStart(2)}]` :
                                    ` ${String(p).padStart(2)} `));
    setText(ordersBox, `order list (${orders.length}), playing order ${i.order}, pattern ${
      i.pattern}, row ${i.row}, speed ${i.speed}, tick ${i.ticks}${
      i.musicStopped ? ' (stopped)' : ''}\norders ${o.join('')}\n\npattern ${i.pattern}` +
      ', channels 1-9 (note and effect, or i: instrument; ^^^ key off):');
    const shownRow = `${i.pattern} ${i.row}`;
    if (patternBox.dataset.row !== shownRow) {
      patternBox.dataset.row = shownRow;
      patternBox.innerHTML = '';
    }
    if (patternBox.childElementCount === 0 && i.pattern >= 0 && i.pattern < 50) {
      const base = 1587 + i.pattern * 1152;
      for (let r = Math.max(0, i.row - 6); r < Math.min(64, i.row + 7); ++r) {
        let t = `${String(r).padStart(2, '0')} `;
        for (let ch = 0; ch < 9; ++ch) {
          const note = module[base + r * 18 + ch * 2], fx = module[base + r * 18 + ch * 2 + 1];
          const n = note & 0x80 ? `i${String(fx).padStart(2, '0')}` : note === 0 ? '...' :
            note > 96 ? '^^^' : noteName(note);
          t += `| ${n} ${note & 0x80 ? '..' : fx ? hex2(fx).slice(0, 2) : '..'} `;
        }
        const rowEl = el('div', { class: r === i.row ? 'now' : '', text: t });
        patternBox.append(rowEl);
      }
    }
    const regs = view(Module._nv_study_opl(), 256);
    for (let ch = 0; ch < 9; ++ch) {
      const b0 = regs[0xB0 + ch], a0 = regs[0xA0 + ch];
      const fnum = (b0 & 3) << 8 | a0, block = b0 >> 2 & 7;
      const [m, c] = kOperators[ch];
      const cells = channelCells[ch];
      setText(cells[1], `${chipNote(fnum, block)} (F ${fnum}, B ${block})`);
      setText(cells[2], b0 & 0x20 ? 'on' : 'off');
      setText(cells[3], `${63 - (regs[0x40 + m] & 63)}`);
      setText(cells[4], `${63 - (regs[0x40 + c] & 63)}`);
    }
    drawMeters();
  }
  function drawMeters() {
    for (let ch = 0; ch < 9; ++ch) {
      setWidth(meters[ch], `${Math.round(80 * Math.min(1, peaks[ch] / 4096))}px`);
      const heard = !(effectiveMute() >> ch & 1);
      channelCells[ch][0].classList.toggle('muted', !heard);
      muteButtons[ch].classList.toggle('on', !!(muted >> ch & 1));
      soloButtons[ch].classList.toggle('on', solo_ === ch);
    }
  }

  const kBlockNames = ['', 'ShownFrame', 'IncomingFrame', 'MaskFrame', 'plasma', 'current scene',
                       'incoming scene', 'transition', 'other'];
  function drawMemory() {
    const i = info;
    const n = Module._nv_study_block_count();
    const b = new Int32Array(heap().buffer, Module._nv_study_blocks(), 4 * n);
    const rows = [];
    for (let k = 0; k < n; ++k) {
      const kind = b[4 * k + 2], index = b[4 * k + 3];
      let what = kBlockNames[kind];
      if (kind === 4) what = `plasma ${index} of the pool`;
      else if (kind === 5 || kind === 6) what += `: ${kKindNames[index]}`;
      else if (kind === 7) what += `: ${kTransitionNames[index]}`;
      // In the session's order: by kind, then index.
      rows.push(`${what.padEnd(32)} ${String(b[4 * k + 1]).padStart(7)} bytes`);
    }
    setText(memText,
      `budget ${i.budget} bytes, in use ${i.inUse}, free ${i.budget - i.inUse}, ` +
      `${i.blocks} blocks\nthe pool: ${i.plasmaTop + 1} plasmas, the last picked: ${
        i.lastPlasma === 255 ? 'none yet' : i.lastPlasma}\n\nlive blocks:\n` +
      rows.join('\n'));
  }

  // The timeline: the title and the 32 scenes, each as long as it is, its
  // kind in its colour and the change into it hatched.
  const kKindColours = ['#555', '#777', '#369', '#a63', '#3a6', '#a3a'];
  for (const [colour, name] of [[kKindColours[1], 'title'], [kKindColours[2], 'script page'],
    [kKindColours[3], 'dot sphere'], [kKindColours[4], 'dot logo'], [kKindColours[5], 'text burst'],
    ['#ddd', 'into it: plasma dissolve'], ['#f80', 'ragged-edge wipe']]) {
    const sw = el('span', { class: 'swatch' });
    sw.style.background = colour;
    legend.append(sw, name);
  }
  let survey = null;  // per page: current, incoming
  let scenes = [];    // {n, start, changeEnd, end, kind, transition}
  function drawTimeline() {
    const ctx = timeline.getContext('2d');
    const w = timeline.width, h = timeline.height;
    const q = h / 44;  // device pixels a point
    ctx.fillStyle = '#000';
    ctx.fillRect(0, 0, w, h);
    if (!state.total) return;
    const x = (p) => Math.round(p * w / state.total);
    for (const s of scenes) {
      ctx.fillStyle = kKindColours[s.kind];
      ctx.fillRect(x(s.start), 8 * q, Math.max(1, x(s.end) - x(s.start) - q), h - 16 * q);
      if (s.n > 0) {
        ctx.fillStyle = s.transition === 0 ? '#ddd' : '#f80';
        ctx.fillRect(x(s.start), 8 * q, Math.max(q, x(s.changeEnd) - x(s.start)), 5 * q);
      }
    }
    ctx.fillStyle = '#ff0';
    ctx.fillRect(x(state.page), 0, 2 * q, h);
  }
  function seekFromTimeline(e) {
    const r = timeline.getBoundingClientRect();
    go(Math.floor((e.clientX - r.left) / r.width * state.total), true);
  }
  let dragging = false;
  timeline.addEventListener('pointerdown', (e) => {
    dragging = true;
    timeline.setPointerCapture(e.pointerId);
    seekFromTimeline(e);
  });
  timeline.addEventListener('pointermove', (e) => {
    if (dragging) seekFromTimeline(e);
    else if (state.total) {
      const r = timeline.getBoundingClientRect();
      const p = Math.floor((e.clientX - r.left) / r.width * state.total);
      const s = scenes.find((q) => p >= q.start && p < q.end);
      if (s) timeline.title = `${s.n ? `scene ${s.n}: ${kKindNames[s.kind]}, into it ${
        s.transition === 0 ? 'a plasma dissolve' : 'a ragged-edge wipe'}` : 'the title'}, ${
        s.end - s.start} pages`;
    }
  });
  timeline.addEventListener('pointerup', () => { dragging = false; });

  // The controller: which page to land on next.
  let resume = null;       // resolves the show's wait with the next page
  let wanted = null;       // a page asked for before the show was waiting
  let seekStarted = null;  // {page, at}
  let anchor = { page: 0, at: 0 };
  let landedResolvers = [];
  function go(page, isSeek = false) {
    page = Math.max(0, Math.min(state.total - 1, Math.floor(page)));
    if (isSeek) {
      seekStarted = { page, at: performance.now() };
      if (state.playing) anchor = { page, at: performance.now() };
    }
    const p = new Promise((r) => landedResolvers.push({ page, r }));
    if (resume) {
      const r = resume;
      resume = null;
      r(page);
    } else {
      wanted = page;
    }
    return p;
  }
  function landed(page, ended) {
    const t0 = performance.now();
    state.page = page;
    state.ended = !!ended;
    ++state.landings;
    if (!ended) {
      info = readInfo();
      drawScreen();
      drawPanels();
    } else if (state.playing) {
      pause();
    }
    setText(where, `page ${page} of ${state.total}, ${(page / options.fps).toFixed(2)} s` +
      (ended ? ' (the end)' : ''));
    drawTimeline();
    if (seekStarted && seekStarted.page === page) {
      state.lastSeekMs = performance.now() - seekStarted.at;
      state.seeks.push(state.lastSeekMs);
      seekStarted = null;
      if (state.playing) soundSeek(true);
    }
    landedResolvers = landedResolvers.filter(({ page: p, r }) => (p === page ? (r(page), false) : true));
    state.busyMs += performance.now() - t0;
    return new Promise((resolve) => {
      if (wanted !== null && wanted !== page) {
        const w = wanted;
        wanted = null;
        resolve(w);
      } else {
        wanted = null;
        resume = resolve;
      }
    });
  }
  function frame() {
    requestAnimationFrame(frame);
    if (!state.playing || !resume) return;
    const want = anchor.page +
      Math.floor((performance.now() - anchor.at) / 1000 * options.fps * state.speed);
    if (want >= state.total) { go(state.total - 1); pause(); return; }
    if (want > state.page) go(want);
  }
  function play() {
    if (state.playing) return;
    if (state.page >= state.total - 1) return;
    state.playing = true;
    anchor = { page: state.page, at: performance.now() };
    setText(playButton, '\u275A\u275A');
    soundSeek(true);
  }
  function pause() {
    state.playing = false;
    setText(playButton, '\u25B6');
    if (worklet) worklet.port.postMessage({ type: 'pause' });
  }
  function togglePlay() { if (state.playing) pause(); else play(); }
  function step(d) {
    pause();
    return go(state.page + d, true);
  }
  function sceneStep(d) {
    const starts = state.sceneStarts;
    let target;
    if (d > 0) target = starts.find((s) => s > state.page);
    else target = [...starts].reverse().find((s) => s < state.page - 2) ?? 0;
    if (target === undefined) target = state.total - 1;
    return go(target, true);
  }
  function setSpeed(s) {
    if (state.playing) anchor = { page: state.page, at: performance.now() };
    state.speed = s;
    speedButtons.forEach((b, k) => b.classList.toggle('on', kSpeeds[k] === s));
    if (state.playing) soundSeek(true);
  }

  // The sound.
  let audio = null, worklet = null;
  let muted = 0, solo_ = -1;
  const effectiveMute = () => (solo_ >= 0 ? 0x1FF & ~(1 << solo_) : muted);
  function applyMute() {
    state.mute = effectiveMute();
    if (worklet) worklet.port.postMessage({ type: 'mute', mask: state.mute });
    if (info) drawMeters();
  }
  function soundSeek(play_) {
    if (!worklet) return;
    worklet.port.postMessage({ type: 'seek', seconds: state.page / options.fps, play: play_,
                               speed: state.speed, generation: ++state.soundSeeks });
  }
  async function openSound() {
    if (!window.isSecureContext || !window.AudioWorkletNode) throw new Error('no sound worklet here');
    audio = new AudioContext({ latencyHint: 'interactive' });
    audio.resume().catch(() => {});
    const [wasm] = await Promise.all([
      fetch('nulvane-study-fm.wasm').then((r) => {
        if (!r.ok) throw new Error('nulvane-study-fm.wasm did not load');
        return r.arrayBuffer();
      }),
      audio.audioWorklet.addModule('study/worklet.js'),
    ]);
    worklet = new AudioWorkletNode(audio, 'nulvane-study-fm', {
      numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
      processorOptions: { wasm },
    });
    worklet.port.onmessage = (e) => {
      const m = e.data;
      if (m.type === 'ready') state.music = 'ready';
      else if (m.type === 'loaded') state.music = 'loaded';
      else if (m.type === 'refused') state.music = 'silent';
      else if (m.type === 'sought') state.soughtMs = m.ms;
      else if (m.type === 'report') {
        peaks = m.peaks;
        keyOnsHeard = m.keyOns;
        m.n = state.reportCount++;
        m.t = performance.now();
        state.reports.push(m);
        if (state.reports.length > 200) state.reports.shift();
        if (info && panels.music.shown) drawMeters();
      }
    };
    worklet.connect(audio.destination);
    const moduleBytes = view(Module._nv_study_module(), Module._nv_study_module_size());
    worklet.port.postMessage({ type: 'module', module: moduleBytes, gain: Module._nv_study_gain() });
    worklet.port.postMessage({ type: 'mute', mask: effectiveMute() });
  }
  // A hidden page pauses: neither the pictures nor the sound go on unseen.
  document.addEventListener('visibilitychange', () => { if (document.hidden) pause(); });
  // Browsers start sound on a gesture.
  const gesture = () => { if (audio && audio.state !== 'running') audio.resume().catch(() => {}); };
  document.addEventListener('pointerdown', gesture);

  document.addEventListener('keydown', (e) => {
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    gesture();
    const k = e.key;
    let used = true;
    if (k === ' ' || k === 'k') togglePlay();
    else if (k === 'ArrowRight') step(1);
    else if (k === 'ArrowLeft') step(-1);
    else if (k === 'PageDown' || k === 'ArrowDown') sceneStep(1);
    else if (k === 'PageUp' || k === 'ArrowUp') sceneStep(-1);
    else if (k === 'Home') go(0, true);
    else if (k === 'End') go(state.sceneStarts[state.sceneStarts.length - 1], true);
    else if (k >= '1' && k <= '4') setSpeed(kSpeeds[Number(k) - 1]);
    else {
      const p = Object.keys(panels).find((id) => panels[id].key.toLowerCase() === k.toLowerCase());
      if (p) togglePanel(p); else used = false;
    }
    if (used) e.preventDefault();
  });

  // Loading: the module, the survey (the first pass: the whole show once,
  // for the timeline), then the show from the first page.
  const Module = window.Module = {
    study: { landed },
    onRuntimeInitialized() {
      if (!Module._nv_study_options(options.fps, options.seed, options.memory)) {
        state.phase = 'refused';
        say('The study did not take its options.');
        return;
      }
      const t0 = performance.now();
      state.total = Module._nv_study_survey();
      state.surveyMs = performance.now() - t0;
      survey = new Int8Array(heap().buffer, Module._nv_study_survey_scenes(), 2 * state.total).slice();
      const table = view(Module._nv_study_scene_table(), 64);
      const opKind = (op) => (op === 1 ? 3 : op === 2 ? 4 : op === 3 ? 5 : op === 4 ? 1 : 2);
      scenes = [{ n: 0, start: 0, changeEnd: 0, end: state.total, kind: 1, transition: -1 }];
      for (let p = 0; p < state.total; ++p) {
        const incoming = survey[2 * p + 1];
        if (incoming > 0 && scenes[scenes.length - 1].n !== incoming) {
          scenes[scenes.length - 1].end = p;
          scenes.push({ n: incoming, start: p, changeEnd: p, end: state.total,
                        kind: opKind(table[2 * (incoming - 1)]),
                        transition: table[2 * (incoming - 1) + 1] });
        }
        const s = scenes[scenes.length - 1];
        if (incoming === s.n) s.changeEnd = p + 1;
      }
      state.sceneStarts = scenes.slice(1).map((s) => s.start);
      state.scenes = scenes;
      state.phase = 'study';
      layoutAll();
      setSpeed(1);
      openSound().catch((e) => { state.music = 'silent'; say(`No sound: ${e.message}.`); });
      requestAnimationFrame(frame);
      const first = Math.min(options.page, state.total - 1);
      seekStarted = { page: first, at: performance.now() };
      Module.ccall('nv_study_run', null, ['number'], [first], { async: true });
    },
    onAbort() { say('The study stopped: its WebAssembly failed.'); },
  };
  const script = document.createElement('script');
  script.src = 'nulvane-study.js';
  script.onerror = () => say('The study cannot start: nulvane-study.js did not load.');
  document.body.append(script);
  layoutAll();
})();
