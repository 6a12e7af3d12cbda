// The signals that end the program from outside (SIGINT, SIGTERM, SIGHUP; on Windows a console's
// Ctrl+C, Ctrl+Break or its closing), and how they are held while outputs are put in place, so
// that none is left half replaced.
#pragma once

namespace gcode2xml {

// Installs the handlers: an interrupted program removes its temporary files and ends by the
// signal, as it would have without them (the shell sees the signal in the exit status). A
// signal that the program already handles or ignores (nohup) keeps its way. The command line
// installs them as it starts; the first temporary file or hold installs them otherwise.
void CatchInterruptions();

// While one is alive (on any thread), an interruption waits: the files being put in place are
// all put there, and the program ends by the signal when the last hold ends. The holding thread
// blocks the signals meanwhile; a handler on another thread only notes the signal.
class InterruptionHold {
public:
    InterruptionHold();
    ~InterruptionHold();
    InterruptionHold(const InterruptionHold&) = delete;
    InterruptionHold& operator=(const InterruptionHold&) = delete;

private:
    // The thread's signal mask before the hold (a sigset_t), kept opaque for Windows.
    alignas(8) unsigned char mask_[128];
};

}  // namespace gcode2xml
