#pragma once
// SIGINT, SIGTERM and SIGHUP stop a capture cleanly: the handler only notes
// the signal, and the capture looks at that note wherever it can spend time
// (after every page, and while it waits for ffmpeg), unwinds, and removes
// what it had written.

// The signal that asked the capture to stop; 0 while none has.
int StopSignal();

// Installs the handlers (and ignores SIGPIPE: a pipe whose reader has gone
// shows up as a failed write instead).
void InstallStopSignals();

// Thrown from the places that look at the note.
struct TStopped {
  int Signal;
};

inline void ThrowIfStopped() {
  if (const int s = StopSignal()) throw TStopped{s};
}

// The status a run stopped by `signal` exits with: 128 + its number.
inline int StoppedStatus(int signal) { return 128 + signal; }

// "SIGINT" and so on.
const char* SignalName(int signal);
