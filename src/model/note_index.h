// The piano roll's index of the song's notes: for every channel, its notes in
// the order of their note-ons with the canvas x of both ends, exactly as
// building the note list from the whole event list gives them, but kept
// current edit by edit. A frame asks it for the notes in view and an edit for
// one note, each in logarithmic time, so neither grows with the song.
//
// Per channel and key it keeps the "lane" of that key's note events. A note
// is a note-on with a velocity followed in its lane by the note ends up to
// the next such note-on (the last of them ends it; each one shorter than 30
// ticks widens it); note ends before a lane's first note-on belong to no
// note. An edit changes one lane, so it recomputes at most two notes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "chunked_seq.h"
#include "midi_note.h"

// One note of a channel. `start` and `end` are canvas x in whole pixels, the
// values the note list gives the note.
// How wide the roll draws a note that nothing ends, in canvas pixels.
inline constexpr uint32_t OPEN_NOTE_WIDTH = 50;

struct IndexedNote {
    OrderKey on;  // its note-on
    OrderKey off; // the event that ended it last; `on` while nothing has
    uint32_t start = 0;
    uint32_t end = 0;
    uint8_t key = 0;
    bool ended() const { return off != on; }
    friend bool operator==(const IndexedNote&, const IndexedNote&) = default;
};

class NoteIndex {
public:
    static constexpr size_t CHANNELS = 16;
    static constexpr size_t KEYS = 128;

    // The revision of the event list the index reflects.
    uint64_t revision() const { return revision_; }
    void set_revision(uint64_t revision) { revision_ = revision; }

    // Building from scratch: the song's events in list order.
    void begin_rebuild();
    void add_in_order(const MidiNote& event, uint64_t seq);
    void finish_rebuild(uint64_t revision);

    // One event added to or removed from the song. Events that are not
    // notes, or not on a channel 0..15 with a key 0..127, change nothing.
    void insert(const MidiNote& event, uint64_t seq);
    void erase(const MidiNote& event, uint64_t seq);

    size_t count(uint8_t channel) const { return channel < CHANNELS ? tracks_[channel].size() : 0; }
    // The note at this place of the channel's note list.
    std::optional<IndexedNote> at(uint8_t channel, size_t rank) const;
    // The place in the channel's note list of the note begun by `on`.
    std::optional<size_t> rank_of(uint8_t channel, OrderKey on) const;
    // The events of the note begun by `on`: its note-on, then every end
    // that follows it in its lane up to the next note-on. Files hold notes
    // with more than one end (a velocity-0 note-on and a note-off at one
    // tick, a repeated note-off, two overlapping notes of a key that the
    // lane takes for one); an edit of the note takes all of them. Empty
    // when no such note-on is in the lane.
    std::vector<OrderKey> events_of(uint8_t channel, uint8_t key, OrderKey on) const;

    // The note begun by `on`, if it is one.
    std::optional<IndexedNote> find(uint8_t channel, OrderKey on) const;
    // Every end of the note begun by `on`, in list order: the events after it
    // in its key's lane up to the next note-on. Files often end a note twice
    // (a velocity-0 note-on and a note-off at one tick); all of them belong
    // to the note.
    std::vector<OrderKey> ends_of(uint8_t channel, uint8_t key, OrderKey on) const;
    // Calls visit(rank, note) for every note of the channel, in order.
    template <class Visit>
    void for_each(uint8_t channel, Visit&& visit) const {
        if (channel >= CHANNELS) return;
        size_t rank = 0;
        tracks_[channel].for_each([&](const IndexedNote& n) { visit(rank++, n); });
    }

    // Calls visit(rank, note) for every note of the channel that reaches into
    // canvas x from..to (both included), in note list order.
    template <class Visit>
    void visit_visible(uint8_t channel, uint32_t from, uint32_t to, Visit&& visit) const;

    // The notes of one key on one channel that share a tick with from..to
    // (both included): a note spans from its note-on to its last end, a note
    // that nothing ended only its note-on's tick. Calls visit(note).
    template <class Visit>
    void visit_key_span(uint8_t channel, uint8_t key, uint64_t from, uint64_t to, Visit&& visit) const;

private:
    struct LaneEvent {
        OrderKey at;
        EventKind kind = EventKind::NoteOn;
        uint8_t velocity = 0;
        bool begins() const { return kind == EventKind::NoteOn && velocity > 0; }
    };
    struct LaneTraits {
        using Key = OrderKey;
        using Summary = NoSummary;
        static Key key_of(const LaneEvent& e) { return e.at; }
        static Summary summarize(const std::vector<LaneEvent>&) { return {}; }
    };
    using Lane = ChunkedSeq<LaneEvent, LaneTraits>;

    // Per chunk of a channel's notes: the leftmost start, the rightmost end,
    // and how far left of its note-on's x a start was widened at most.
    struct TrackSummary {
        uint32_t min_start = 0;
        uint32_t max_end = 0;
        uint32_t max_lead = 0;
    };
    struct TrackTraits {
        using Key = OrderKey;
        using Summary = TrackSummary;
        static Key key_of(const IndexedNote& n) { return n.on; }
        static Summary summarize(const std::vector<IndexedNote>& notes);
    };
    using Track = ChunkedSeq<IndexedNote, TrackTraits>;

    static bool valid(const MidiNote& event) {
        return (event.kind == EventKind::NoteOn || event.kind == EventKind::NoteOff) && event.channel < CHANNELS &&
               event.key < KEYS;
    }
    Lane& lane(uint8_t channel, uint8_t key) { return lanes_[channel * KEYS + key]; }
    const Lane& lane(uint8_t channel, uint8_t key) const { return lanes_[channel * KEYS + key]; }
    // The note begun at `opener` in the lane, with the ends that follow it.
    static IndexedNote note_from(const Lane& lane, Lane::Place opener, uint8_t key);
    // The last note-on with a velocity before `place`, if any.
    static std::optional<Lane::Place> opener_before(const Lane& lane, Lane::Place place);
    void refresh(uint8_t channel, uint8_t key, Lane::Place opener);
    // Prefix maximum of the chunks' rightmost ends, and the largest lead of
    // the channel; remade after a change of the channel's notes.
    void refresh_reach(uint8_t channel) const;

    uint64_t revision_ = ~uint64_t{0};
    std::vector<Lane> lanes_ = std::vector<Lane>(CHANNELS * KEYS);
    std::array<Track, CHANNELS> tracks_;
    mutable std::array<std::vector<uint32_t>, CHANNELS> reach_;
    mutable std::array<uint32_t, CHANNELS> lead_{};
    mutable std::array<bool, CHANNELS> reach_stale_{};
    // While rebuilding: per channel and key, where the note begun last lies
    // in its channel's notes (chunk NONE while there is none).
    static constexpr size_t NONE = ~size_t{0};
    std::vector<Track::Place> latest_;
};

template <class Visit>
void NoteIndex::visit_visible(uint8_t channel, uint32_t from, uint32_t to, Visit&& visit) const {
    if (channel >= CHANNELS) return;
    const Track& track = tracks_[channel];
    if (track.empty() || from > to) return;
    refresh_reach(channel);
    const std::vector<uint32_t>& reach = reach_[channel];
    // Chunks before the first one whose notes reach `from` end left of view.
    size_t c = static_cast<size_t>(std::lower_bound(reach.begin(), reach.end(), from) - reach.begin());
    const uint64_t lead = lead_[channel];
    for (; c < track.chunk_count(); ++c) {
        const std::vector<IndexedNote>& notes = track.chunk_items(c);
        // Note-ons only move right from here, and a start lies at most `lead`
        // left of its note-on: once a chunk's first start is that far right
        // of the view, no later note can reach into it.
        if (uint64_t{notes.front().start} > uint64_t{to} + lead) break;
        const TrackSummary& summary = track.chunk_summary(c);
        if (summary.max_end < from || summary.min_start > to) continue;
        const size_t base = track.chunk_start(c);
        for (size_t i = 0; i < notes.size(); ++i) {
            const IndexedNote& n = notes[i];
            if (n.start <= to && n.end >= from) visit(base + i, n);
        }
    }
}

template <class Visit>
void NoteIndex::visit_key_span(uint8_t channel, uint8_t key, uint64_t from, uint64_t to, Visit&& visit) const {
    if (channel >= CHANNELS || key >= KEYS || from > to) return;
    const Lane& l = lane(channel, key);
    if (l.empty()) return;
    Lane::Place p = l.lower_bound({from, 0});
    // The note that `from` may lie inside began at the last note-on before.
    if (const auto before = opener_before(l, p)) p = *before;
    for (; !l.is_end(p); p = l.next(p)) {
        const LaneEvent& e = l.at(p);
        if (e.at.tick > to) break;
        if (!e.begins()) continue;
        const IndexedNote note = note_from(l, p, key);
        const uint64_t last = note.off.tick;
        if (last >= from) visit(note);
    }
}
