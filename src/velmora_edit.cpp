// The edit operations on the song and the piano roll's command routine.
#include "declare.h"

void Velmora::add_note(float, float) {}
void Velmora::cut(NoteList) {}
bool Velmora::duplicate(const NoteList&, int64_t, int64_t) const { return true; }
NoteList Velmora::pianoroll(uint64_t for_track, std::string_view command) {
    NoteList list = note_list(for_track);
    if (command == "get") return list;
    return {};
}
