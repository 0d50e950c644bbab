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
        // Every event is renumbered; the selected notes are followed by their
        // places in the list, which the rescaling keeps.
        NoteSelection& selection = app.editor.selection;
        std::vector<size_t> places;
        places.reserve(selection.ids.size());
        for (const NoteId id : selection.ids) places.push_back(app.notes.position_of(id));
        const size_t primary = selection.primary ? app.notes.position_of(*selection.primary) : EventList::npos;
        app.notes.map_ticks([ratio](uint64_t tick) { return to_u64(ratio * static_cast<double>(tick)); });
        std::vector<NoteId> ids;
        ids.reserve(places.size());
        for (const size_t place : places) {
            if (place != EventList::npos) ids.push_back(app.notes.key_at(place));
        }
        selection.assign(selection.channel, std::move(ids));
        if (primary != EventList::npos) selection.primary = app.notes.key_at(primary);
    }
    app.resolution = resolution;
}
