'use strict';
// The study mode's music on the audio thread: the study FM module renders
// every quantum, from the place the page seeks to, at the show's speed
// (faster or slower as a tape would be), silent and still while paused.
// Every few quanta it reports each channel's loudest output, the key-ons
// that reached the chip and the loudest sample it put out.

class StudyFmProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.fm = null;
    this.waiting = [];
    this.playing = false;
    this.speed = 1;
    this.carry = 0;       // a fraction of a frame of the song, at speeds other than 1
    this.outPeak = 0;     // loudest sample put out since the last report
    this.quanta = 0;
    this.generation = 0;  // of the latest seek
    this.port.onmessage = (e) => (this.fm ? this.handle(e.data) : this.waiting.push(e.data));
    const stub = () => 0;
    const imports = {
      wasi_snapshot_preview1: new Proxy({}, { get: () => stub }),
      env: new Proxy({}, { get: () => stub }),
    };
    WebAssembly.instantiate(options.processorOptions.wasm, imports).then(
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
    if (m.type === 'module') {
      const at = this.fm.fm_module_buffer(m.module.length);
      new Uint8Array(this.fm.memory.buffer, at, m.module.length).set(m.module);
      this.gain = m.gain;
      const ok = this.fm.fm_start(sampleRate, m.gain) !== 0;
      this.port.postMessage({ type: ok ? 'loaded' : 'refused' });
    } else if (m.type === 'seek') {
      // m.seconds of song; the song started with the show.
      const t0 = Date.now();
      this.fm.fm_seek(Math.max(0, Math.round(m.seconds * sampleRate)));
      this.playing = m.play;
      this.speed = m.speed;
      this.carry = 0;
      // The next report is of what was played from here on.
      this.generation = m.generation;
      this.outPeak = 0;
      this.quanta = 0;
      this.port.postMessage({ type: 'sought', ms: Date.now() - t0, seconds: m.seconds });
    } else if (m.type === 'pause') {
      this.playing = false;
    } else if (m.type === 'mute') {
      this.fm.fm_mute(m.mask);
    } else if (m.type === 'stop') {
      this.fm.fm_stop();
      this.playing = false;
    }
  }

  process(inputs, outputs) {
    const out = outputs[0];
    if (!out || out.length < 2) return true;
    const left = out[0], right = out[1], n = left.length;
    if (this.fm && this.playing) {
      // The song's frames for this quantum at the show's speed.
      const want = n * this.speed + this.carry;
      const frames = Math.floor(want);
      this.carry = want - frames;
      if (frames > 0) {
        const at = this.fm.fm_render(frames);
        const s = new Int16Array(this.fm.memory.buffer, at, 2 * frames);
        for (let i = 0; i < n; ++i) {
          const k = Math.min(frames - 1, Math.floor(i * frames / n));
          left[i] = s[2 * k] / 32768;
          right[i] = s[2 * k + 1] / 32768;
          this.outPeak = Math.max(this.outPeak, Math.abs(s[2 * k]), Math.abs(s[2 * k + 1]));
        }
      }
    }
    if (this.fm && ++this.quanta % 8 === 0) {
      const r = new Int32Array(this.fm.memory.buffer, this.fm.fm_report(), 18);
      this.port.postMessage({ type: 'report', peaks: Array.from(r.subarray(0, 9)),
                              keyOns: Array.from(r.subarray(9, 18)), outPeak: this.outPeak,
                              playing: this.playing, generation: this.generation });
      this.outPeak = 0;
    }
    return true;
  }
}

registerProcessor('nulvane-study-fm', StudyFmProcessor);
