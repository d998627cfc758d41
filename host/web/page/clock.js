// The show's clock on the real clock: the browser's monotonic clock in
// milliseconds, stopped while nobody sees the page, so that a scene is not
// cut short by the time it was hidden.
export class ShowClock {
  // `now` reads the browser's clock (performance.now, or a test's).
  constructor(now) {
    this.now = now;
    this.stoppedMs = 0;       // time spent stopped, in all
    this.stoppedSince = null;
  }

  read() { return (this.stoppedSince ?? this.now()) - this.stoppedMs; }

  get running() { return this.stoppedSince === null; }

  stop() { if (this.stoppedSince === null) this.stoppedSince = this.now(); }

  go() {
    if (this.stoppedSince === null) return;
    this.stoppedMs += this.now() - this.stoppedSince;
    this.stoppedSince = null;
  }
}
