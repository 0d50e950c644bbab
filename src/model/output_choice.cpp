// Moving the output to another destination port.
#include "output_choice.h"

#include "gesture.h"

void choose_output(Velmora& app, const OutputPort& to) {
    finish_gesture(app);
    const std::optional<OutputPort> now = app.connection->connected();
    if (now && same_address(*now, to)) return;
    // The notes sounding now would never get their note-offs once the
    // messages go elsewhere.
    app.mute();
    const Status status = app.connection->connect(to);
    if (!status.ok()) app.message = "Could not connect to\n" + port_label(to) + "\n" + status.message();
}
