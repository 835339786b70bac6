// SPDX-License-Identifier: GPL-3.0-or-later
// Makes the README's picture with the program's own headless run: a few knobs pitched, the
// sequencer lighting a circle and the radar sweep on. Usage: gyrotone-screenshot OUT.png
#include <cmath>
#include <cstdio>

#include "harness.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
        return 2;
    }
    e2e::Headless headless;
    if (!headless.ok()) {
        std::fprintf(stderr, "no private display or sound server\n");
        return 1;
    }
    e2e::Gyrotone g(headless);
    if (!g.waitForWindow()) {
        std::fprintf(stderr, "the window did not come up\n%s", g.err().c_str());
        return 1;
    }
    // A little tune: a pitch on some knob of every circle.
    const int presses[][3] = {{1, 0, 1}, {2, 1, 3}, {3, 2, 5}, {4, 3, 2},
                              {5, 5, 6}, {6, 4, 4}, {3, 0, 7}};
    for (const auto& p : presses) g.pressKnob(p[0], p[1], p[2]);
    g.key("a");
    g.key("s");
    // Into the third step's beat window: circle 3 lit.
    e2e::sleepMs(2 * 350 + 290);
    const bool ok = g.saveScreenshot(argv[1]);
    g.key("q");
    g.waitExit();
    return ok ? 0 : 1;
}
