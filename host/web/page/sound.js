// The sound: an AudioWorklet running the FM player (worklet.js with the
// nulvane-fm.wasm module). Whatever keeps it from starting (no Web Audio,
// a context the browser will not start, a module that does not load, a
// worklet that fails or never answers) is thrown as the reason, in words
// that complete "No sound ...".
//
// A context takes its time to start: a second or two is common (Firefox on
// PulseAudio), and nothing tells a slow device from none. So the page
// waits as long as the context is coming, saying so after a moment, and
// gives up only when the browser refuses, reports an error, or has not
// started it in kContextPatienceMs; a click or a key meanwhile goes on
// without the sound.
const kPlayerPatienceMs = 5000;
const kContextPatienceMs = 15000;
const kQuietWaitMs = 300;
export const kWaitingLine = 'Starting the sound... (a click or a key plays the show without it)';

export class Sound {
  // `state` is window.nulvane, whose music and samples this keeps; `say`
  // shows a line on the screen (empty: none).
  constructor(state, say = () => {}) {
    this.state = state;
    this.say = say;
    this.audio = null;
    this.worklet = null;
    this.skip = null;       // while the context starts: go on without it
    this.onFailure = null;  // (why) when a player that has started fails
    this.onStateChange = null;  // when the context stops or runs again
  }

  get playing() { return this.worklet !== null; }

  // Resolves once `audio` runs; rejects with the reason it will not.
  started(audio) {
    return new Promise((resolve, reject) => {
      let done = false;
      const finish = (error) => {
        if (done) return;
        done = true;
        clearTimeout(quiet);
        clearTimeout(patience);
        this.skip = null;
        if (waiting) this.say('');
        if (error) reject(new Error(error)); else resolve();
      };
      let waiting = false;
      const quiet = setTimeout(() => { waiting = true; this.say(kWaitingLine); }, kQuietWaitMs);
      const patience = setTimeout(() => finish(
        `(the browser did not start it in ${kContextPatienceMs / 1000} s: no sound device?)`),
        kContextPatienceMs);
      this.skip = () => finish('(skipped)');
      audio.addEventListener('statechange', () => {
        if (audio.state === 'running') finish();
        else if (audio.state === 'closed') finish('(the browser closed it)');
      });
      audio.addEventListener('error', () => finish('(the browser\'s sound device failed)'));
      audio.resume().then(() => { if (audio.state === 'running') finish(); },
                          () => finish('(the browser keeps it off)'));
      if (audio.state === 'running') finish();
    });
  }

  async open(captureFrames) {
    const state = this.state;
    // Browsers run sound worklets only on pages from https or this machine.
    if (!window.isSecureContext) throw new Error('(the page is not served over https)');
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context || !window.AudioWorkletNode) throw new Error('in this browser');
    let audio;
    try {
      audio = this.audio = new Context({ latencyHint: 'interactive' });
    } catch {
      throw new Error('(the browser has no sound device)');
    }
    if (navigator.getAutoplayPolicy && navigator.getAutoplayPolicy(audio) === 'disallowed')
      throw new Error('(the browser keeps it off)');
    const [wasm] = await Promise.all([
      fetch('nulvane-fm.wasm').then((r) => {
        if (!r.ok) throw new Error(`(nulvane-fm.wasm did not load: ${r.status} ${r.statusText})`);
        return r.arrayBuffer();
      }, () => { throw new Error('(nulvane-fm.wasm did not load)'); }),
      audio.audioWorklet.addModule('worklet.js').catch(() => {
        throw new Error('(worklet.js did not load)');
      }),
      this.started(audio),
    ]);
    const worklet = new AudioWorkletNode(audio, 'nulvane-fm', {
      numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
      processorOptions: { wasm, captureFrames },
    });
    await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('(its player did not answer)')),
                               kPlayerPatienceMs);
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
    worklet.onprocessorerror = () => { if (this.onFailure) this.onFailure('(its player failed)'); };
    worklet.connect(audio.destination);
    this.worklet = worklet;
    audio.addEventListener('statechange', () => { if (this.onStateChange) this.onStateChange(); });
    if (document.hidden) audio.suspend().catch(() => {});
    state.music = 'ready';
  }

  close() {
    if (this.skip) this.skip();
    this.state.music = 'silent';
    if (this.audio) this.audio.close().catch(() => {});
    this.audio = this.worklet = null;
  }

  // The hidden page: the sound stops, and goes on again. (A context still
  // starting is left to start: open suspends it once it is ready.)
  suspend() { if (this.worklet) this.audio.suspend().catch(() => {}); }
  resume() { if (this.worklet) this.audio.resume().catch(() => {}); }

  // Whether the show's clock may run as far as the sound is concerned:
  // with no sound, or a context that runs.
  get running() { return !this.worklet || this.audio.state === 'running'; }

  seconds() { return this.audio ? this.audio.currentTime : null; }

  start(module, gain) {
    if (this.worklet) this.worklet.port.postMessage({ type: 'start', module, gain }, [module.buffer]);
  }
  stop() { if (this.worklet) this.worklet.port.postMessage({ type: 'stop' }); }
}
