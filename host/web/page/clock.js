// The show's clock on the real clock: the browser's monotonic clock in
// milliseconds, stopped while nobody sees the page, so that a scene is not
// cut short by the time it was hidden, and kept with the sound.
export class ShowClock {
  // `now` reads the browser's clock (performance.now, or a test's).
  constructor(now) {
    this.now = now;
    this.stoppedMs = 0;       // time spent stopped, in all
    this.stoppedSince = null;
    this.shiftedMs = 0;       // moved on (or, below 0, held back) by shift
    this.latest = -Infinity;
  }

  // Never less than a reading before: a clock set back waits instead.
  read() {
    this.latest = Math.max(this.latest, (this.stoppedSince ?? this.now()) - this.stoppedMs +
                           this.shiftedMs);
    return this.latest;
  }

  get running() { return this.stoppedSince === null; }

  stop() { if (this.stoppedSince === null) this.stoppedSince = this.now(); }

  go() {
    if (this.stoppedSince === null) return;
    this.stoppedMs += this.now() - this.stoppedSince;
    this.stoppedSince = null;
  }

  // Moves the clock on by `ms` at once, or (for less than 0) holds it for
  // as long.
  shift(ms) { this.shiftedMs += ms; }
}

// Keeps the show's clock with the sound's (the context's currentTime, in
// milliseconds): their difference is averaged over `window` readings, one
// a display refresh, and where it has moved more than `slackMs` from the
// first such average, the clock is moved by as much. A context that stops
// and starts again (the hidden page) comes back a little ahead, since it
// renders ahead what it will play; each return would add its few
// milliseconds. One reading says little (currentTime moves by a whole
// device buffer at a time); an average of them is steady.
export class SoundLock {
  constructor(clock, window = 16, slackMs = 1) {
    Object.assign(this, { clock, window, slackMs });
    this.readings = [];
    this.reference = null;
  }

  sample(soundMs) {
    if (soundMs === null || !this.clock.running) {
      this.readings = [];
      return;
    }
    this.readings.push(soundMs - this.clock.read());
    if (this.readings.length < this.window) return;
    const mean = this.readings.reduce((a, b) => a + b, 0) / this.readings.length;
    this.readings = [];
    if (this.reference === null) this.reference = mean;
    else if (Math.abs(mean - this.reference) > this.slackMs) this.clock.shift(mean - this.reference);
  }
}
