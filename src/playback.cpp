// The playback scheduler and the key preview.
#include "playback.h"

void playback_step(Velmora&, WindowHandle&) {}
void preview_step(Velmora&) {}
void control_play(Velmora&) {}
void control_stop(Velmora&) {}
void control_first(Velmora&) {}
