// Moving the output to another destination port, as the Output menu does,
// and to a synthesiser the program started.
#pragma once

#include "declare.h"

// Silences the current destination and sends every later message to `to`.
// A failure is kept in `app.message` for the user, and the output stays
// where it was. Choosing the connected port changes nothing.
void choose_output(Velmora& app, const OutputPort& to);

// Output > "Start FluidSynth": starts the record's synthesiser; a failure is
// kept in `app.message`.
void start_synth(Velmora& app);
// Looks after the synthesiser the program started, on every pass of the
// frame loop: once its port appears the output moves there as a choice in
// the Output menu would move it, and a synthesiser that did not come up is
// reported in `app.message`.
void follow_started_synth(Velmora& app);
