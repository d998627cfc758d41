// The page around the show: reads the URL parameters (parameters.js), sets
// up the screen (screen.js, laid out by layout.js), the keys (keys.js) and
// the sound (sound.js), loads the show's module and hands it to the loop
// (show.js).
import { ShowClock } from './clock.js';
import { kModifiers, keystroke } from './keys.js';
import { kHelp, readParameters } from './parameters.js';
import { Screen, toggleFullscreen } from './screen.js';
import { Show } from './show.js';
import { Sound } from './sound.js';

// The smallest module that needs WebAssembly's SIMD: one function that
// returns a v128.const.
const kSimdProbe = new Uint8Array([0, 0x61, 0x73, 0x6d, 1, 0, 0, 0, 1, 5, 1, 0x60, 0, 1, 0x7b,
  3, 2, 1, 0, 10, 0x16, 1, 0x14, 0, 0xfd, 0x0c, ...new Array(16).fill(0), 0x0b]);

function main() {
  // Code that runs beside the show only when asked for (a parameter of its
  // own) is imported here on demand, with a literal path (import('./x.js'):
  // the build then puts it in a file of its own that loads only then); its
  // parameters go to readParameters' second argument, and it joins the
  // show's loop through show.extend().
  // ?study is not beside the show but instead of it: the study mode takes
  // the page over (study/study.js), and nothing of it loads otherwise.
  if (new URLSearchParams(location.search).has('study')) {
    import('./study/study.js');
    return;
  }
  const { options, error: parameterError } = readParameters(new URLSearchParams(location.search));

  const clock = new ShowClock(() => performance.now());
  // What the page is doing, for the person's tests and ours.
  const state = window.nulvane = {
    phase: 'loading',        // loading, start, starting (the sound), running, text;
                             // refused (a parameter), help, unserved (a file),
                             // failed (the show's module did not load or failed)
    error: parameterError,
    scale: 1,
    picture: null,           // the picture's box on the page: [left, top, width, height]
    pageHashes: [],
    textRows: null,
    exitStatus: null,
    music: 'none',           // none, ready, playing, stopped, silent
  soundWaitMs: null,       // from the start's click or key to the sound running
    samples: null,
    held: null,
    release: null,
    firstPictureMs: null,
    showStartedMs: null,
    showEndedMs: null,
    firstShowPictureMs: null,
    hiddenMs: 0,             // how long the show's clock has stopped, in all (the page
                           // hidden, and its sound starting again)
    frames: { count: 0, busyMs: 0, firstMs: null, lastMs: null, longest: 0 },
    showClockMs: () => clock.read(),
  showClockRunning: () => clock.running,
    soundSeconds: () => sound.seconds(),
  };

  const screen = new Screen(document, state);
  const sound = new Sound(state, (line) => screen.say(line));
  const show = new Show({ options, state, screen, sound, clock });
  sound.onFailure = (why) => show.noSound(why);

  // The hidden page: the show's clock stops, and the sound with it; the two
  // go on together when it is seen again. The clock runs only while the
  // page is seen and the sound's context runs (which can take a second to
  // start again, in Firefox on PulseAudio): both stop and go on at the
  // same instant, and the lock in show.js takes up the few milliseconds
  // by which a context comes back ahead.
  const keepTime = () => {
    if (!document.hidden && sound.running) clock.go();
    else clock.stop();
    state.hiddenMs = clock.stoppedMs;
  };
  sound.onStateChange = keepTime;
  keepTime();
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) sound.suspend(); else sound.resume();
    keepTime();
  });

  // Keys: Alt+Enter and F11 belong to the page, and so does the key that
  // starts the show, or starts it again on the text screen, until it is
  // released: its repeats never reach the show.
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
    if (e.code === startKey) {
      if (e.repeat) return;
      startKey = null;
    }
    if (state.phase === 'start') {
      // Esc leaves fullscreen and is no gesture that allows sound.
      if (e.key === 'Escape') return;
      startKey = e.code;
      show.start();
    } else if (state.phase === 'starting' && !e.repeat) {
      // While the sound starts: the show without it.
      sound.skip?.();
    } else if (state.phase === 'running') show.press(key);
    else if (state.phase === 'text' && e.key === 'Enter' && !e.repeat) {
      // Enter held down on "Play again" would otherwise end the new show
      // with its first repeat.
      startKey = e.code;
      show.playAgain();
    }
  });
  // A click anywhere starts the show: a click (not a touch's pointerdown)
  // is what every browser counts as the gesture that allows sound.
  document.addEventListener('click', () => {
    if (state.phase === 'start') show.start();
    else if (state.phase === 'starting') sound.skip?.();
  });
  screen.canvas.addEventListener('pointerdown', (e) => {
    if (state.phase !== 'running') return;
    e.preventDefault();
    show.click();
  });
  screen.again.addEventListener('click', (e) => { e.stopPropagation(); show.playAgain(); });

  // The show's module: its script, then its WebAssembly, each reported by
  // name if it does not load (and the page's phase is then 'failed'); then
  // the start screen.
  function failed(line) {
    state.phase = 'failed';
    state.error = line;
    screen.say(line);
  }
  function loadShow() {
    const Module = window.Module = Object.assign(window.Module || {}, {
      host: show.host,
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
              // A browser with SIMD that cannot compile the module was sent
              // a damaged one (cut short, say).
              if (WebAssembly.validate(kSimdProbe))
                throw new Error(`the server's nulvane-show.wasm is damaged (${
                  bytes.byteLength} bytes): build the site again.`);
              throw new Error('this browser cannot run nulvane-show.wasm: it needs WebAssembly ' +
                              'with SIMD (any current browser).');
            });
          })
          .then(({ instance, module }) => receive(instance, module),
                (e) => failed(`The show cannot start: ${e.message}`));
        return {};
      },
      onRuntimeInitialized() {
        show.module = Module;
        const px = Module._nv_start_screen();
        screen.draw(new Uint8ClampedArray(Module.HEAPU8.buffer, px, 320 * 240 * 4).slice(), 320, 240);
        if (state.error) show.refuse(state.error);
        else state.phase = 'start';
      },
      onAbort() { failed('The show stopped: its WebAssembly failed.'); },
    });
    const script = document.createElement('script');
    script.src = 'nulvane-show.js';
    script.onerror = () => fetch(script.src, { method: 'HEAD' })
      .then((r) => `${r.status} ${r.statusText}`, () => 'no answer from the server')
      .then((why) => failed(`The show cannot start: nulvane-show.js did not load (${why}).`));
    document.body.appendChild(script);
  }

  screen.layout();
  if (options.help) {
    state.phase = 'help';
    const help = document.getElementById('help');
    help.textContent = kHelp;
    help.hidden = false;
    screen.fullscreenButton.hidden = true;
  } else {
    loadShow();
  }
}

// Opened from a file, the page's own line says that it must be served
// (index.html): no browser loads the show's WebAssembly or its sound
// worklet from files, and some no module either.
if (location.protocol !== 'file:') main();
