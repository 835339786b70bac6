// SPDX-License-Identifier: GPL-3.0-or-later
// How the program ends when it is told to from outside (see ending.h).
#include "app/shell/ending.h"

#include <signal.h>

#include <csignal>

#include "app/files/atomic_file.h"
#include "app/shell/pattern_session.h"

namespace {

// The signal the frame is to end the program by; 0 while none came. A handler may only set a
// flag of this type: the pattern is written by the main thread, which allocates and writes files.
volatile std::sig_atomic_t s_endSignal = 0;

void takeForTheFrame(int sig) { s_endSignal = sig; }

// The program ends by the signal itself once its temporary files are gone, so that its parent
// sees what ended it; unlink, signal and raise are safe in a handler.
void dieBy(int sig) {
    removeTemporaryFiles();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void handle(int sig, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Interrupted calls go on: the frame's sleep and the audio threads' waits are not cut short.
    action.sa_flags = SA_RESTART;
    sigaction(sig, &action, nullptr);
}

}  // namespace

void endOnSignals() {
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) handle(sig, takeForTheFrame);
}

void endIfSignalled() {
    const int sig = s_endSignal;
    if (sig == 0) return;
    keepUnsavedPattern();
    dieBy(sig);
}

void endExportsOnSignals() {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) handle(sig, dieBy);
}
