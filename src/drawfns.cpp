// The piano-roll canvas.
#include "drawfns.h"

#include <imgui.h>

void piano(Velmora&) { ImGui::Dummy(ImVec2(100000.0f, 2241.0f)); }
