// Changing the song's resolution.
#include "resolution.h"

#include "convert.h"

void change_resolution(Velmora& app, uint16_t resolution) {
    // With a resolution of 0 (a file can declare it) the ticks have no known
    // length, and the ratio would be infinite: they are kept as they are.
    // The whole tick is rescaled: taking only its low 32 bits, as playback
    // times ticks, would move events from 2^32 on before earlier ones and
    // break the order of the song.
    if (!app.notes.empty() && app.resolution != 0) {
        const double ratio = static_cast<double>(resolution) / static_cast<double>(app.resolution);
        app.notes.map_ticks([ratio](uint64_t tick) { return to_u64(ratio * static_cast<double>(tick)); });
    }
    app.resolution = resolution;
}
