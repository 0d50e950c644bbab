// The event list: the song as one sequence of timed MIDI events in tick
// order, events of equal tick in the order in which they entered it. It is
// stored in chunks so that an edit in a song of millions of events moves a
// few kilobytes, counts every change in a revision number, keeps the piano
// roll's note index current, and writes each change to an edit journal while
// one is attached (undo and redo replay the journal).
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <vector>

#include "chunked_seq.h"
#include "event_bytes.h"
#include "midi_note.h"
#include "note_index.h"
#include "song_time.h"

// An event together with its order number: the list is sorted by the pair
// (tick, order number), and the pair names the event however the positions
// around it change.
struct EventEntry {
    MidiNote event;
    uint64_t seq = 0;
    OrderKey key() const { return {event.tick, seq}; }
    friend bool operator==(const EventEntry&, const EventEntry&) = default;
};

struct EventEntryTraits {
    using Key = OrderKey;
    using Summary = NoSummary;
    static Key key_of(const EventEntry& e) { return e.key(); }
    static Summary summarize(const std::vector<EventEntry>&) { return {}; }
};

// The other version of a song whose every event changed at once (New, Open,
// a resolution change): the one before the change while the list holds the
// one after, and the other way round once undone. Undo and redo swap it with
// the list, so a whole-song step keeps one copy of the song, not two. When
// the step changed the song's store of event bytes (New, Open), the
// snapshot holds the other version's store too and trades it as well.
struct EventSnapshot {
    ChunkedSeq<EventEntry, EventEntryTraits> events;
    bool swaps_bytes = false;
    std::shared_ptr<const EventBytes> bytes;
};

// One change of the event list, as undo and redo need it.
struct JournalOp {
    enum class Kind : uint8_t { Insert, Erase, Replace };
    Kind kind = Kind::Insert;
    EventEntry entry;                      // Insert, Erase
    std::shared_ptr<EventSnapshot> other; // Replace
    // The memory the change holds.
    size_t bytes() const {
        if (!other) return sizeof(JournalOp);
        const size_t store = other->swaps_bytes && other->bytes ? other->bytes->bytes.capacity() : 0;
        return sizeof(JournalOp) + other->events.size() * sizeof(EventEntry) + store;
    }
};

// The changes made while it is attached, with the memory they hold.
struct EditJournal {
    std::vector<JournalOp> ops;
    size_t bytes = 0;
    void record(JournalOp op);
};

class EventList {
    using Seq = ChunkedSeq<EventEntry, EventEntryTraits>;

public:
    using value_type = MidiNote;
    using size_type = size_t;
    static constexpr size_t npos = static_cast<size_t>(-1);

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = MidiNote;
        using difference_type = std::ptrdiff_t;
        using pointer = const MidiNote*;
        using reference = const MidiNote&;

        const_iterator() = default;
        const_iterator(const Seq* seq, Seq::Place place) : seq_(seq), place_(place) {}
        reference operator*() const { return seq_->at(place_).event; }
        pointer operator->() const { return &seq_->at(place_).event; }
        const_iterator& operator++() {
            place_ = seq_->next(place_);
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.place_ == b.place_; }

    private:
        const Seq* seq_ = nullptr;
        Seq::Place place_;
    };
    using iterator = const_iterator;

    EventList() = default;
    EventList(std::initializer_list<MidiNote> events) { assign(std::vector<MidiNote>(events)); }
    EventList(const std::vector<MidiNote>& events) { assign(events); }
    // A copy holds the same events with the same order numbers; it is not
    // attached to the journal of the original.
    EventList(const EventList& other);
    EventList& operator=(const EventList& other);
    EventList(EventList&& other) noexcept;
    EventList& operator=(EventList&& other) noexcept;
    EventList& operator=(const std::vector<MidiNote>& events) {
        assign(events);
        return *this;
    }
    EventList& operator=(std::initializer_list<MidiNote> events) {
        assign(std::vector<MidiNote>(events));
        return *this;
    }
    ~EventList() = default;

    size_t size() const { return events_.size(); }
    bool empty() const { return events_.empty(); }
    const MidiNote& operator[](size_t position) const { return events_.at(events_.place_of_rank(position)).event; }
    const MidiNote& front() const { return events_.at(events_.begin_place()).event; }
    const MidiNote& back() const { return events_.at(events_.prev(events_.end_place())).event; }
    const_iterator begin() const { return {&events_, events_.begin_place()}; }
    const_iterator end() const { return {&events_, events_.end_place()}; }
    // An iterator at a position, for walking on from there.
    const_iterator at_position(size_t position) const { return {&events_, events_.place_of_rank(position)}; }

    std::vector<MidiNote> to_vector() const;
    operator std::vector<MidiNote>() const { return to_vector(); }
    friend bool operator==(const EventList& a, const EventList& b);
    friend bool operator==(const EventList& a, const std::vector<MidiNote>& b);

    // Changes. Each bumps the revision, keeps the note index current and
    // goes to the attached journal.
    OrderKey push_back(const MidiNote& event); // the last event of its tick
    OrderKey insert_first(const MidiNote& event); // the first event of its tick
    void erase(size_t position);
    void erase_key(OrderKey key);
    // A note-on's velocity changed in place: the event keeps its order key,
    // so whatever names it (a selection) still does. False when no event has
    // the key.
    bool set_velocity(OrderKey key, uint8_t velocity);
    void clear();
    // Takes the events in tick order, events of equal tick in the given order.
    void assign(std::vector<MidiNote> events);
    // Takes over the events of another list (a song just read), and its
    // store of event bytes, without copying them unless a journal needs them.
    void replace_with(EventList&& other);
    // A change of many events at once, as a group edit makes it: the events
    // of `remove` go, each event of `firsts` comes in as the first event of
    // its tick and each of `lasts` as the last (events of one group at one
    // tick keep their given order). Returns the order keys of `firsts`, then
    // of `lasts`, in the given order. A batch large against the list rebuilds
    // it whole, which the journal keeps as one whole-song change.
    std::vector<OrderKey> apply_batch(const std::vector<OrderKey>& remove, const std::vector<MidiNote>& firsts,
                                      const std::vector<MidiNote>& lasts);
    // Removes every event the predicate holds for; the rest keep their order.
    template <class Predicate>
    size_t remove_if(Predicate&& predicate);
    // Gives every event the tick `tick_of` makes of it, called once per
    // event in list order, and puts the list in tick order again: events of
    // equal new ticks keep the order they had.
    template <class TickOf>
    void retime(TickOf&& tick_of);
    // The same, telling `renamed(old, new)` each event's new order key.
    template <class TickOf, class Renamed>
    void retime(TickOf&& tick_of, Renamed&& renamed);

    // Undo and redo: an event back under its own order number, and the
    // whole list as it was.
    void restore(const EventEntry& entry);
    void replace_entries(const std::vector<EventEntry>& entries);
    // Undo and redo of a whole-song change: the list and the snapshot trade
    // places.
    void swap_with(EventSnapshot& snapshot);
    std::vector<EventEntry> entries() const;

    // Lookups.
    OrderKey key_at(size_t position) const { return events_.at(events_.place_of_rank(position)).key(); }
    const EventEntry& entry_at(size_t position) const { return events_.at(events_.place_of_rank(position)); }
    size_t position_of(OrderKey key) const;
    const MidiNote* find(OrderKey key) const;
    // The first position whose tick is at least / more than `tick`.
    size_t lower_bound_tick(uint64_t tick) const { return events_.rank(events_.lower_bound({tick, 0})); }
    size_t upper_bound_tick(uint64_t tick) const {
        return events_.rank(events_.upper_bound({tick, ~uint64_t{0}}));
    }

    // The bytes of a SysEx or Meta event of this list as its file held
    // them; nothing for other kinds.
    std::span<const uint8_t> data_of(const MidiNote& event) const {
        if ((event.kind != EventKind::SysEx && event.kind != EventKind::Meta) || !bytes_) return {};
        return bytes_->at(event.data_offset());
    }
    // The store those bytes lie in, and a new one for the song (a song
    // being read fills it before it takes its place).
    const std::shared_ptr<const EventBytes>& store() const { return bytes_; }
    void set_store(std::shared_ptr<const EventBytes> bytes) { bytes_ = std::move(bytes); }

    // The tempo changes and time signatures of the song, read from it again
    // only after a change that may have moved them (a whole new list, a
    // Tempo or Meta event added or removed), and the maps made of them.
    const TimingEvents& timing() const;
    const TempoMap& tempo_map(uint32_t first_tempo, uint16_t resolution) const;
    const BarMap& bar_map(uint16_t resolution) const;

    // Calls visit(entry) for the events with ticks from..to (both included),
    // in list order, until it returns false.
    template <class Visit>
    void for_each_in_ticks(uint64_t from, uint64_t to, Visit&& visit) const {
        if (from > to) return;
        for (Seq::Place p = events_.lower_bound({from, 0}); !events_.is_end(p); p = events_.next(p)) {
            const EventEntry& e = events_.at(p);
            if (e.event.tick > to || !visit(e)) return;
        }
    }

    // Calls visit(entry) for every event, in list order.
    template <class Visit>
    void for_each_entry(Visit&& visit) const {
        events_.for_each(visit);
    }

    class Filler;

    // Counts every change of the list since it was made.
    uint64_t revision() const { return revision_; }
    // The piano roll's notes of every channel, current with the list.
    const NoteIndex& index() const;

    void set_journal(EditJournal* journal) { journal_ = journal; }
    EditJournal* journal() const { return journal_; }

private:
    void insert_entry(const EventEntry& entry);
    void erase_place(Seq::Place place);
    // After one event went in or out: the revision moves on, an index that
    // was current follows the change, and the journal gets it.
    void record_change(JournalOp::Kind kind, const EventEntry& entry, bool index_was_current);
    void replace_all(const std::vector<EventEntry>& after);
    // Puts `events` in place of the list's; the old ones go to the journal.
    void take_events(Seq&& events, std::shared_ptr<const EventBytes> bytes);
    void changed() { ++revision_; }
    void timing_changed() { ++timing_revision_; }
    bool index_current() const { return index_.revision() == revision_; }

    Seq events_;
    uint64_t revision_ = 0;
    // Order numbers handed out: new last-of-tick events count up from the
    // middle of the range, new first-of-tick events count down.
    uint64_t high_ = uint64_t{1} << 62;
    uint64_t low_ = uint64_t{1} << 62;
    EditJournal* journal_ = nullptr;
    mutable NoteIndex index_;
    std::shared_ptr<const EventBytes> bytes_;
    // What the timing caches were made from.
    struct TimingCache {
        uint64_t revision = ~uint64_t{0};
        TimingEvents events;
        bool have_tempo_map = false;
        uint32_t first_tempo = 0;
        uint16_t tempo_resolution = 0;
        TempoMap tempo_map{{}, 0, 0};
        bool have_bar_map = false;
        uint16_t bar_resolution = 0;
        BarMap bar_map{{}, 0};
    };
    uint64_t timing_revision_ = 0;
    mutable std::shared_ptr<TimingCache> timing_;
};

// Fills an empty list that has neither journal nor index yet with events
// in tick order, as reading a song gives them, a chunk at a time: each event
// is written once, straight into the chunk it stays in, and a full chunk
// joins the list whole. `finish` hands over the last chunk.
class EventList::Filler {
public:
    explicit Filler(EventList& list);
    Filler(const Filler&) = delete;
    Filler& operator=(const Filler&) = delete;
    ~Filler() = default;

    // Adds the event when `keep` holds. Files mix the events a song keeps
    // with those it passes over in no foreseeable pattern, so the event is
    // written either way and only counted when kept, without a branch.
    void add(const MidiNote& event, bool keep) {
        EventEntry* slot = next_;
        slot->event = event;
        slot->seq = seq_ + 1;
        seq_ += keep;
        next_ += keep;
        if (next_ == end_) [[unlikely]] hand_over();
    }
    // Hands the last chunk over; nothing may be added after it.
    void finish();

private:
    void start_chunk();
    void flush();
    void hand_over();

    EventList& list_;
    std::vector<EventEntry> chunk_;
    EventEntry* next_ = nullptr;
    EventEntry* end_ = nullptr;
    uint64_t seq_;
};

template <class Predicate>
size_t EventList::remove_if(Predicate&& predicate) {
    std::vector<EventEntry> doomed;
    events_.for_each([&](const EventEntry& e) {
        if (predicate(e.event)) doomed.push_back(e);
    });
    for (const EventEntry& e : doomed) erase_key(e.key());
    return doomed.size();
}

template <class TickOf>
void EventList::retime(TickOf&& tick_of) {
    retime(std::forward<TickOf>(tick_of), [](OrderKey, OrderKey) {});
}

template <class TickOf, class Renamed>
void EventList::retime(TickOf&& tick_of, Renamed&& renamed) {
    // Each event with the order key it had, for `renamed`.
    std::vector<std::pair<EventEntry, OrderKey>> after;
    after.reserve(size());
    events_.for_each([&](const EventEntry& e) {
        EventEntry moved = e;
        moved.event.tick = tick_of(e.event);
        after.emplace_back(moved, e.key());
    });
    const auto by_tick = [](const auto& a, const auto& b) { return a.first.event.tick < b.first.event.tick; };
    if (!std::is_sorted(after.begin(), after.end(), by_tick)) std::stable_sort(after.begin(), after.end(), by_tick);
    // Ticks that were apart may now be equal: new order numbers in list
    // order keep the order the events had.
    std::vector<EventEntry> entries;
    entries.reserve(after.size());
    for (auto& [e, was] : after) {
        e.seq = ++high_;
        renamed(was, e.key());
        entries.push_back(e);
    }
    after = {};
    replace_all(entries);
}
