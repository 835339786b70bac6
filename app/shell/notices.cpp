// SPDX-License-Identifier: GPL-3.0-or-later
// The user's notices and the help card's state (see notices.h).
#include "app/shell/notices.h"

#include <cstdio>

#include "state/clock.h"
#include "state/report.h"

namespace {

// messageUntil has meaning only while message is not empty.
struct Overlay {
    std::string message;
    int64_t messageUntil = 0;
    bool helpCard = false;
};

// Built on the first call, so it does not depend on the order in which files' globals are
// initialised.
Overlay& overlay() {
    static Overlay o;
    return o;
}

}  // namespace

void showMessage(const std::string& text, int64_t now) {
    overlay().message = text;
    overlay().messageUntil = now + kMessageNs;
}

void tellUser(const Notice& notice) {
    if (notice.failure) {
        report(notice.line);
    } else {
        std::printf("%s\n", notice.line.c_str());
        // Output to a pipe or file is normally block-buffered, so without the flush the line could
        // appear much later.
        std::fflush(stdout);
    }
    showMessage(notice.line, monotonicNow());
}

void toggleHelpCard() { overlay().helpCard = !overlay().helpCard; }
void hideHelpCard() { overlay().helpCard = false; }
bool helpCardShown() { return overlay().helpCard; }

OverlayPicture overlayStep(int64_t now) {
    Overlay& o = overlay();
    // The end is exclusive: a message shown at 5 s goes in the first step at 7 s or later.
    if (!o.message.empty() && now >= o.messageUntil) o.message.clear();
    return {o.message, o.helpCard};
}
