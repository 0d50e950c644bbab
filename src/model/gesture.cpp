// Ending the gesture a held button holds, at its release or at a command.
#include "gesture.h"

#include "piano_roll_editor.h"

namespace {

// The only undo steps that stay open from one frame to the next are the
// ones a held press opened: the piano roll's gesture ends with its own, the
// Tempo window's is the step still open.
void let_go(Velmora& app) {
    end_gesture(app);
    app.history.commit(app);
}

} // namespace

void hold_press(Velmora& app, Held where) { app.held = where; }

bool release_press(Velmora& app) {
    const bool spent = app.held == Held::Spent;
    if (!spent) let_go(app);
    app.held = Held::None;
    return !spent;
}

void finish_gesture(Velmora& app) {
    if (app.held != Held::Canvas && app.held != Held::Tempo) return;
    let_go(app);
    app.held = Held::Spent;
}
