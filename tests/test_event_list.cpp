// Filling an event list a chunk at a time, as reading a song does, against
// appending its events one by one: whatever the number of events around the
// chunk size and whichever of them are passed over, both lists must hold the
// same events under the same order numbers, and go on answering lookups,
// taking edits and building their note index alike.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "event_list.h"

namespace {

// Notes crowding a few keys, several to a tick, with program changes among
// them: what a song read from a file holds.
MidiNote event_number(size_t i) {
    const auto key = static_cast<uint8_t>(60 + i % 5);
    const auto channel = static_cast<uint8_t>(i % 3);
    if (i % 11 == 0) return MidiNote{1, i / 3, 0, 0, channel, 5, EventKind::ProgramChange};
    const bool on = (i / 5) % 2 == 0;
    return MidiNote{0, i / 3, key, static_cast<uint8_t>(on ? 90 : 0), channel, 0,
                    on ? EventKind::NoteOn : EventKind::NoteOff};
}

// The note index's notes of every channel, in order.
std::vector<IndexedNote> indexed_notes(const EventList& list) {
    std::vector<IndexedNote> out;
    const NoteIndex& index = list.index();
    for (uint8_t channel = 0; channel < NoteIndex::CHANNELS; ++channel) {
        for (size_t rank = 0; rank < index.count(channel); ++rank) out.push_back(*index.at(channel, rank));
    }
    return out;
}

TEST(EventListFiller, FillsAsAppendsDo) {
    const size_t chunk = ChunkedSeq<EventEntry, EventEntryTraits>::CHUNK;
    std::mt19937 rng(7);
    for (const size_t count : {size_t{0}, size_t{1}, chunk - 1, chunk, chunk + 1, 2 * chunk, 3 * chunk + 77}) {
        for (const std::string pattern : {"all", "every third passed over", "random", "none"}) {
            SCOPED_TRACE(std::to_string(count) + " events, " + pattern);
            EventList filled;
            EventList appended;
            EventList::Filler filler(filled);
            for (size_t i = 0; i < count; ++i) {
                bool keep = true;
                if (pattern == "every third passed over") keep = i % 3 != 2;
                if (pattern == "random") keep = rng() % 4 != 0;
                if (pattern == "none") keep = false;
                filler.add(event_number(i), keep);
                if (keep) appended.push_back(event_number(i));
            }
            filler.finish();
            ASSERT_EQ(filled.entries(), appended.entries());
            EXPECT_EQ(filled.revision() == 0, appended.empty());
            EXPECT_EQ(indexed_notes(filled), indexed_notes(appended));

            // Edits after the fill: new order numbers follow the filled
            // ones, and removals and insertions land where they do in the
            // appended list.
            for (EventList* list : {&filled, &appended}) {
                list->push_back(MidiNote{0, count, 70, 80, 0, 0, EventKind::NoteOn});
                list->insert_first(MidiNote{0, count / 6, 71, 80, 1, 0, EventKind::NoteOn});
                list->erase(list->size() / 2);
            }
            EXPECT_EQ(filled.entries(), appended.entries());
            EXPECT_EQ(filled.lower_bound_tick(count / 4), appended.lower_bound_tick(count / 4));
            EXPECT_EQ(indexed_notes(filled), indexed_notes(appended));
        }
    }
}

} // namespace
