// Moving the output to another destination port, as the Output menu does.
#pragma once

#include "declare.h"

// Silences the current destination and sends every later message to `to`.
// A failure is kept in `app.message` for the user, and the output stays
// where it was. Choosing the connected port changes nothing.
void choose_output(Velmora& app, const OutputPort& to);
