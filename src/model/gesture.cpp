// Ending the gesture a held button holds, at its release or at a command.
#include "gesture.h"

namespace {

// The only undo step that stays open from one frame to the next is the
// one a held press opened (a drag's, a tempo's), so closing the open step
// closes that one. The drag lets go of its note and of its carried ticks.
void let_go(Velmora& app) {
    app.history.commit(app);
    app.drag_holds_step = false;
    app.drag_edge = DragEdge::None;
    app.view.drag_ticks = 0.0;
    app.view.drag_snaps = false;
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
