'use strict';
// The music on the audio thread: the FM player's module renders every
// quantum at the context's rate, ticked by the samples it has rendered.

class FmProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const opts = options.processorOptions || {};
    this.fm = null;
    this.waiting = [];
    this.playing = false;
    // For tests: the first `captureFrames` frames played, sent back once.
    this.captureFrames = opts.captureFrames | 0;
    this.captured = this.captureFrames ? new Int16Array(2 * this.captureFrames) : null;
    this.capturedFrames = 0;
    this.port.onmessage = (e) => (this.fm ? this.handle(e.data) : this.waiting.push(e.data));
    const stub = () => 0;
    const imports = {
      wasi_snapshot_preview1: new Proxy({}, { get: () => stub }),
      env: new Proxy({}, { get: () => stub }),
    };
    WebAssembly.instantiate(opts.wasm, imports).then(
      ({ instance }) => {
        this.fm = instance.exports;
        if (this.fm._initialize) this.fm._initialize();
        this.port.postMessage({ type: 'ready', rate: sampleRate });
        for (const m of this.waiting) this.handle(m);
        this.waiting = [];
      },
      (err) => this.port.postMessage({ type: 'failed', message: String(err) }));
  }

  handle(m) {
    if (m.type === 'start') {
      const at = this.fm.fm_module_buffer(m.module.length);
      new Uint8Array(this.fm.memory.buffer, at, m.module.length).set(m.module);
      this.playing = this.fm.fm_start(sampleRate, m.gain) !== 0;
      this.port.postMessage({ type: this.playing ? 'playing' : 'refused' });
    } else if (m.type === 'stop') {
      this.fm.fm_stop();
      this.playing = false;
      this.port.postMessage({ type: 'stopped' });
    }
  }

  process(inputs, outputs) {
    const out = outputs[0];
    if (!this.playing || !out || out.length < 2) return true;
    const left = out[0], right = out[1], n = left.length;
    const at = this.fm.fm_render(n);
    const s = new Int16Array(this.fm.memory.buffer, at, 2 * n);
    for (let i = 0; i < n; ++i) {
      left[i] = s[2 * i] / 32768;
      right[i] = s[2 * i + 1] / 32768;
    }
    if (this.captured && this.capturedFrames < this.captureFrames) {
      const take = Math.min(n, this.captureFrames - this.capturedFrames);
      this.captured.set(s.subarray(0, 2 * take), 2 * this.capturedFrames);
      this.capturedFrames += take;
      if (this.capturedFrames === this.captureFrames) {
        this.port.postMessage({ type: 'samples', quantum: n, samples: this.captured });
        this.captured = null;
      }
    }
    return true;
  }
}

registerProcessor('nulvane-fm', FmProcessor);
