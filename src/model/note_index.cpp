// The note index: building it from the song, keeping it current edit by edit,
// and answering for one note.
#include "note_index.h"

#include <algorithm>
#include <limits>

#include "canvas_units.h"
#include "convert.h"

namespace {

// Canvas x of a tick in whole pixels, saturating like every conversion.
uint32_t x_of(uint64_t tick) { return to_u32(tick_x(tick)); }

// A note under 30 ticks is widened by 9 px at each end, so that it stays
// visible and can be clicked; widening saturates instead of wrapping.
constexpr uint64_t SHORT_NOTE = 30;
constexpr uint32_t OPEN_WIDTH = OPEN_NOTE_WIDTH;
constexpr uint32_t WIDENING = 9;

// What one note end does to the note it closes: `reference` is the tick its
// distance counts from.
void apply_end(IndexedNote& note, OrderKey end, uint64_t reference) {
    const uint64_t distance = end.tick - reference;
    const uint32_t x = x_of(end.tick);
    if (distance >= SHORT_NOTE) {
        note.end = x;
    } else {
        note.start = saturating_sub(note.start, WIDENING);
        note.end = saturating_add(x, WIDENING);
    }
    note.off = end;
}

IndexedNote opened(OrderKey on, uint8_t key) {
    IndexedNote note;
    note.on = on;
    note.off = on;
    note.key = key;
    note.start = x_of(on.tick);
    note.end = saturating_add(note.start, OPEN_WIDTH);
    return note;
}

// A note-off measures from the note's start, a velocity-0 note-on from
// whatever ended the note last.
uint64_t reference_tick(const IndexedNote& note, EventKind end_kind) {
    return end_kind == EventKind::NoteOff ? note.on.tick : note.off.tick;
}

} // namespace

NoteIndex::TrackSummary NoteIndex::TrackTraits::summarize(const std::vector<IndexedNote>& notes) {
    TrackSummary s{std::numeric_limits<uint32_t>::max(), 0, 0};
    for (const IndexedNote& n : notes) {
        s.min_start = std::min(s.min_start, n.start);
        s.max_end = std::max(s.max_end, n.end);
        s.max_lead = std::max(s.max_lead, saturating_sub(x_of(n.on.tick), n.start));
    }
    return s;
}

void NoteIndex::begin_rebuild() {
    for (Lane& l : lanes_) l.clear();
    for (Track& t : tracks_) t.clear();
    latest_.assign(CHANNELS * KEYS, Track::Place{NONE, 0});
}

// The notes go straight into their channel's chunks in the order of their
// note-ons, which is the order of the song; a note end changes the note
// begun last in its key where it lies.
void NoteIndex::add_in_order(const MidiNote& event, uint64_t seq) {
    if (!valid(event)) return;
    const OrderKey at{event.tick, seq};
    lane(event.channel, event.key).push_back(LaneEvent{at, event.kind, event.velocity});
    Track& track = tracks_[event.channel];
    Track::Place& latest = latest_[event.channel * KEYS + event.key];
    if (event.begins_note()) {
        latest = track.push_back(opened(at, event.key));
        return;
    }
    if (latest.chunk == NONE) return; // an end before any note of its key
    IndexedNote& note = track.change_later(latest);
    apply_end(note, at, reference_tick(note, event.kind));
}

void NoteIndex::finish_rebuild(uint64_t revision) {
    reach_stale_.fill(true);
    latest_.clear();
    latest_.shrink_to_fit();
    revision_ = revision;
}

IndexedNote NoteIndex::note_from(const Lane& l, Lane::Place opener, uint8_t key) {
    IndexedNote note = opened(l.at(opener).at, key);
    for (Lane::Place p = l.next(opener); !l.is_end(p); p = l.next(p)) {
        const LaneEvent& e = l.at(p);
        if (e.begins()) break;
        apply_end(note, e.at, reference_tick(note, e.kind));
    }
    return note;
}

std::optional<NoteIndex::Lane::Place> NoteIndex::opener_before(const Lane& l, Lane::Place place) {
    while (!l.is_first(place)) {
        place = l.prev(place);
        if (l.at(place).begins()) return place;
    }
    return std::nullopt;
}

void NoteIndex::refresh(uint8_t channel, uint8_t key, Lane::Place opener) {
    const Lane& l = lane(channel, key);
    const IndexedNote note = note_from(l, opener, key);
    Track& track = tracks_[channel];
    const Track::Place at = track.find(note.on);
    if (track.is_end(at)) {
        track.insert(note);
    } else {
        track.modify(at, [&note](IndexedNote& n) { n = note; });
    }
    reach_stale_[channel] = true;
}

void NoteIndex::insert(const MidiNote& event, uint64_t seq) {
    if (!valid(event)) return;
    Lane& l = lane(event.channel, event.key);
    const Lane::Place place = l.insert(LaneEvent{{event.tick, seq}, event.kind, event.velocity});
    // A new note-on takes over the ends after it from the note before it; a
    // new end joins the note before it.
    if (event.begins_note()) refresh(event.channel, event.key, place);
    if (const auto before = opener_before(l, place)) refresh(event.channel, event.key, *before);
}

void NoteIndex::erase(const MidiNote& event, uint64_t seq) {
    if (!valid(event)) return;
    Lane& l = lane(event.channel, event.key);
    const OrderKey at{event.tick, seq};
    const Lane::Place place = l.find(at);
    if (l.is_end(place)) return;
    l.erase(place);
    if (event.begins_note()) {
        Track& track = tracks_[event.channel];
        const Track::Place note = track.find(at);
        if (!track.is_end(note)) track.erase(note);
        reach_stale_[event.channel] = true;
    }
    // The note before takes over what followed the removed event.
    if (const auto before = opener_before(l, l.lower_bound(at))) refresh(event.channel, event.key, *before);
}

std::optional<IndexedNote> NoteIndex::at(uint8_t channel, size_t rank) const {
    if (channel >= CHANNELS || rank >= tracks_[channel].size()) return std::nullopt;
    const Track& track = tracks_[channel];
    return track.at(track.place_of_rank(rank));
}

std::optional<size_t> NoteIndex::rank_of(uint8_t channel, OrderKey on) const {
    if (channel >= CHANNELS) return std::nullopt;
    const Track& track = tracks_[channel];
    const Track::Place p = track.find(on);
    if (track.is_end(p)) return std::nullopt;
    return track.rank(p);
}

std::vector<OrderKey> NoteIndex::events_of(uint8_t channel, uint8_t key, OrderKey on) const {
    if (channel >= CHANNELS || key >= KEYS) return {};
    const Lane& l = lane(channel, key);
    Lane::Place p = l.find(on);
    if (l.is_end(p) || !l.at(p).begins()) return {};
    std::vector<OrderKey> events{on};
    for (p = l.next(p); !l.is_end(p) && !l.at(p).begins(); p = l.next(p)) events.push_back(l.at(p).at);
    return events;
}

std::optional<IndexedNote> NoteIndex::find(uint8_t channel, OrderKey on) const {
    if (channel >= CHANNELS) return std::nullopt;
    const Track& track = tracks_[channel];
    const Track::Place p = track.find(on);
    if (track.is_end(p)) return std::nullopt;
    return track.at(p);
}

std::vector<OrderKey> NoteIndex::ends_of(uint8_t channel, uint8_t key, OrderKey on) const {
    std::vector<OrderKey> ends;
    if (channel >= CHANNELS || key >= KEYS) return ends;
    const Lane& l = lane(channel, key);
    const Lane::Place opener = l.find(on);
    if (l.is_end(opener) || !l.at(opener).begins()) return ends;
    for (Lane::Place p = l.next(opener); !l.is_end(p); p = l.next(p)) {
        const LaneEvent& e = l.at(p);
        if (e.begins()) break;
        ends.push_back(e.at);
    }
    return ends;
}

void NoteIndex::refresh_reach(uint8_t channel) const {
    if (!reach_stale_[channel]) return;
    const Track& track = tracks_[channel];
    std::vector<uint32_t>& reach = reach_[channel];
    reach.resize(track.chunk_count());
    uint32_t furthest = 0;
    uint32_t lead = 0;
    for (size_t c = 0; c < track.chunk_count(); ++c) {
        const TrackSummary& s = track.chunk_summary(c);
        furthest = std::max(furthest, s.max_end);
        lead = std::max(lead, s.max_lead);
        reach[c] = furthest;
    }
    lead_[channel] = lead;
    reach_stale_[channel] = false;
}
