// The show's loop: a run of the program in the show's WebAssembly module
// (nulvane-show.js), what its machine asks of the page (`host`), and the
// screens around it: start, running, the text screen and "Play again".
//
// What runs beside the show (a study of it, say) joins through extend():
// each of an extension's methods, where it has one, is called
//   running(show)        as a run begins, its options given to the module
//   async between(what, page)
//                        as the show gives the thread back, `what` being
//                        'refresh' (the real clock's next display refresh),
//                        'yield' (the virtual clock's pause, a few times a
//                        second) or 'hold' (hold=P's page `page`); the show
//                        waits for it, so an extension can pause it here
//   presented()          as a picture of the show reaches the canvas
//   ended(status)        as the program ends, before the text screen
import { SoundLock } from './clock.js';
import { kSpace } from './keys.js';

export class Show {
  // `module` is the show's Emscripten module once it has loaded; `sound`
  // a Sound; `clock` the ShowClock of the real clock.
  constructor({ options, state, screen, sound, clock }) {
    Object.assign(this, { options, state, screen, sound, clock });
    this.module = null;
    this.keys = [];
    this.consoleBytes = [];
    this.extensions = [];
    this.starting = false;
    this.lastResume = 0;
    this.lock = null;
    this.host = this.makeHost();
  }

  extend(extension) { this.extensions.push(extension); }

  notify(name, ...args) {
    for (const e of this.extensions) if (e[name]) e[name](...args);
  }

  async between(what, page) {
    for (const e of this.extensions) if (e.between) await e.between(what, page);
  }

  // The time the show's thread had, between giving it back and getting it.
  paused() {
    const now = performance.now(), frames = this.state.frames;
    if (this.lastResume) {
      const busy = now - this.lastResume;
      frames.busyMs += busy;
      frames.longest = Math.max(frames.longest, busy);
    }
    return now;
  }

  makeHost() {
    const { state, screen, sound } = this;
    const frames = state.frames;
    return {
      present: (pixels, w, h) => {
        screen.draw(pixels, w, h);
        if (state.phase === 'running' && state.firstShowPictureMs === null)
          state.firstShowPictureMs = performance.now();
        this.notify('presented');
      },
      nextRefresh: async () => {
        const paused = this.paused();
        if (this.extensions.length) await this.between('refresh');
        await new Promise((resolve) => requestAnimationFrame(resolve));
        if (this.lock) {
          const seconds = this.sound.seconds();
          this.lock.sample(seconds === null ? null : seconds * 1000);
        }
        if (frames.firstMs === null) frames.firstMs = paused;
        frames.lastMs = this.lastResume = performance.now();
        ++frames.count;
      },
      showClockMs: () => this.clock.read(),
      yieldNow: async () => {
        if (this.extensions.length) await this.between('yield');
        await new Promise((resolve) => setTimeout(resolve, 0));
      },
      hold: async (held) => {
        if (this.extensions.length) await this.between('hold', held);
        state.held = held;
        await new Promise((resolve) => {
          state.release = () => { state.held = null; state.release = null; resolve(); };
        });
      },
      takeKey: () => (this.keys.length ? this.keys.shift() : -1),
      pageHash: (high, low) => {
        state.pageHashes.push((high >>> 0).toString(16).padStart(8, '0') +
                              (low >>> 0).toString(16).padStart(8, '0'));
      },
      musicStart: (module, gain) => sound.start(module, gain),
      musicStop: () => sound.stop(),
      console: (bytes) => { for (const b of bytes) this.consoleBytes.push(b); },
    };
  }

  // A keystroke for the running show (a BIOS word).
  press(key) { if (this.state.phase === 'running') this.keys.push(key); }
  click() { this.press(kSpace); }

  // The start screen's gesture: the sound first, then the show.
  async start() {
    if (this.starting) return;
    this.starting = true;
    this.state.phase = 'starting';
    const asked = performance.now();
    try {
      await this.sound.open(this.options.samples);
    } catch (e) {
      this.noSound(e.message);
    }
    this.state.soundWaitMs = performance.now() - asked;
    this.run();
  }

  noSound(why) {
    this.sound.close();
    this.screen.say(`No sound ${why}: the show runs silently.`);
  }

  playAgain() {
    if (this.state.phase === 'text') this.run();
  }

  async run() {
    const { state, screen, options } = this;
    const Module = this.module;
    screen.clearText();
    state.phase = 'running';
    document.body.classList.add('running');
    state.pageHashes = [];
    state.exitStatus = null;
    screen.again.hidden = true;
    this.consoleBytes = [];
    this.keys.length = 0;
    screen.canvas.style.cursor = 'none';
    const virtual = options.clock === 'virtual';
    if (!Module._nv_options(virtual ? 1 : 0, options.fps, options.seed !== null ? 1 : 0,
                            options.seed ?? 0, options.memory, options.hashes) ||
        !options.keyat.every((t) => Module._nv_add_key(t))) {
      this.refuse('The show did not take the options the page read from its address.');
      return;
    }
    for (const p of options.hold) Module._nv_add_hold(p);
    // On the real clock, the show's clock keeps with the sound's.
    this.lock = virtual || !this.sound.playing ? null : new SoundLock(this.clock);
    this.notify('running', this);
    state.showStartedMs = performance.now();
    this.lastResume = state.showStartedMs;
    const exit = Module._nv_synchronous()
      ? Module._nv_run() : await Module.ccall('nv_run', 'number', [], [], { async: true });
    state.showEndedMs = performance.now();
    state.exitStatus = exit;
    this.notify('ended', exit);
    screen.canvas.style.cursor = '';
    document.body.classList.remove('running');
    screen.showText(this.consoleBytes, (cells, column, row) => this.textScreens(cells, column, row));
    state.phase = 'text';
    screen.again.hidden = false;
    screen.placeControls();
  }

  // The text screen's two pictures, with the cursor at (column, row) and
  // without it.
  textScreens(cells, column, row) {
    const Module = this.module;
    const at = Module._nv_alloc(cells.length);
    Module.HEAPU8.set(cells, at);
    const screens = [[column, row], [-1, -1]].map(([c, r]) =>
      new Uint8ClampedArray(Module.HEAPU8.buffer, Module._nv_text_screen(at, cells.length, c, r),
                            640 * 400 * 4).slice());
    Module._nv_free(at);
    return screens;
  }

  // A parameter the page does not take: the start screen, the line that
  // says why, and no show.
  refuse(line) {
    this.state.phase = 'refused';
    this.state.error = line;
    document.body.classList.remove('running');
    this.screen.canvas.style.cursor = 'default';
    this.screen.say(`${line} ?help lists what the page takes.`);
  }
}
