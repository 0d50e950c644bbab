// Moving the output to another destination port, and to a synthesiser the
// program started.
#include "output_choice.h"

#include "gesture.h"
#include "playback.h"

void choose_output(Velmora& app, const OutputPort& to) {
    finish_gesture(app);
    const std::optional<OutputPort> now = app.connection->connected();
    if (now && same_address(*now, to)) return;
    // The notes sounding now would never get their note-offs once the
    // messages go elsewhere; a song that plays goes on at the new port, with
    // none of its messages between the silencing and the change.
    Status status = Status::success();
    with_playback_held(app, [&] {
        app.mute();
        status = app.connection->connect(to);
    });
    if (!status.ok()) app.message = "Could not connect to\n" + port_label(to) + "\n" + status.message();
}

void start_synth(Velmora& app) {
    if (!app.synth) return;
    const Status status = app.synth->start();
    if (!status.ok()) app.message = "Could not start FluidSynth:\n" + status.message();
}

void follow_started_synth(Velmora& app) {
    if (!app.synth) return;
    const SynthProgress progress = app.synth->look_after([&app] { return app.connection->destinations(); });
    if (progress.port) choose_output(app, *progress.port);
    if (!progress.failure.empty()) app.message = progress.failure;
}
