// The sound: an AudioWorklet running the FM player (worklet.js with the
// nulvane-fm.wasm module). Whatever keeps it from starting (no Web Audio,
// a context the browser will not start, a module that does not load, a
// worklet that fails or never answers) is thrown as the reason, in words
// that complete "No sound ...".
const kPlayerPatienceMs = 5000;

export class Sound {
  // `state` is window.nulvane, whose music and samples this keeps.
  constructor(state) {
    this.state = state;
    this.audio = null;
    this.worklet = null;
    this.onFailure = null;  // (why) when a player that has started fails
  }

  get playing() { return this.worklet !== null; }

  async open(captureFrames) {
    const state = this.state;
    // Browsers run sound worklets only on pages from https or this machine.
    if (!window.isSecureContext) throw new Error('(the page is not served over https)');
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context || !window.AudioWorkletNode) throw new Error('in this browser');
    const audio = this.audio = new Context({ latencyHint: 'interactive' });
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
    if (document.hidden) audio.suspend().catch(() => {});
    state.music = 'ready';
  }

  close() {
    this.state.music = 'silent';
    if (this.audio) this.audio.close().catch(() => {});
    this.audio = this.worklet = null;
  }

  // The hidden page: the sound stops and goes on with the show's clock.
  // (A context still starting is left to start: open suspends it once it
  // is ready.)
  suspend() { if (this.worklet) this.audio.suspend().catch(() => {}); }
  resume() { if (this.worklet) this.audio.resume().catch(() => {}); }

  seconds() { return this.audio ? this.audio.currentTime : null; }

  start(module, gain) {
    if (this.worklet) this.worklet.port.postMessage({ type: 'start', module, gain }, [module.buffer]);
  }
  stop() { if (this.worklet) this.worklet.port.postMessage({ type: 'stop' }); }
}
