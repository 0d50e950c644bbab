// A button held down on the piano roll (a drag, a click on its way) or on
// the Tempo window (the slider, the number box) holds a gesture until it
// comes up, with the undo step the gesture opened. A command that arrives
// meanwhile, from a key or a menu, first ends the gesture as if the button
// had come up where it is: what the gesture did stays, as one complete
// undo step. The rest of that press then does nothing, and its release is
// no click. Commands that only change the view (zoom, snap, what is shown)
// leave the gesture going.
#pragma once

#include "declare.h"

// A press begins: the piano roll's or the Tempo window's.
void hold_press(Velmora& app, Held where);

// The held button came up. Ends what the press held, unless a command did
// already; true when it had not, so that the release may be a click.
bool release_press(Velmora& app);

// What every command calls first: ends the held gesture, if there is one.
void finish_gesture(Velmora& app);
