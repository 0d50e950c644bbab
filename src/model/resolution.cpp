// Changing the song's resolution.
#include "resolution.h"

#include "convert.h"

void change_resolution(Velmora& app, uint16_t resolution) {
    // With a resolution of 0 (a file can declare it) the ticks have no known
    // length, and the ratio would be infinite: they are kept as they are.
    if (!app.notes.empty() && app.resolution != 0) {
        const double ratio = static_cast<double>(resolution) / static_cast<double>(app.resolution);
        for (MidiNote& event : app.notes)
            event.tick = to_u64(ratio * static_cast<double>(static_cast<uint32_t>(event.tick)));
    }
    app.resolution = resolution;
}
