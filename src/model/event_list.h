// The event list: the song as one sequence of timed MIDI events in tick
// order, events of equal tick in the order in which they entered it. It is
// stored in chunks so that an edit in a song of millions of events moves a
// few kilobytes, counts every change in a revision number, keeps the piano
// roll's note index current, and writes each change to an edit journal while
// one is attached (undo and redo replay the journal).
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <vector>

#include "chunked_seq.h"
#include "midi_note.h"
#include "note_index.h"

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
// the list, so a whole-song step keeps one copy of the song, not two.
struct EventSnapshot {
    ChunkedSeq<EventEntry, EventEntryTraits> events;
};

// One change of the event list, as undo and redo need it.
struct JournalOp {
    enum class Kind : uint8_t { Insert, Erase, Replace };
    Kind kind = Kind::Insert;
    EventEntry entry;                      // Insert, Erase
    std::shared_ptr<EventSnapshot> other; // Replace
    // The memory the change holds.
    size_t bytes() const {
        return sizeof(JournalOp) + (other ? other->events.size() * sizeof(EventEntry) : 0);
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
    void clear();
    // Takes the events in tick order, events of equal tick in the given order.
    void assign(std::vector<MidiNote> events);
    // Takes over the events of another list (a song just read), without
    // copying them unless a journal needs them.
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
    // Gives every event the tick `map` makes of it. `map` must not decrease:
    // the list keeps its order.
    template <class Map>
    void map_ticks(Map&& map);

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
    void take_events(Seq&& events);
    void changed() { ++revision_; }
    bool index_current() const { return index_.revision() == revision_; }

    Seq events_;
    uint64_t revision_ = 0;
    // Order numbers handed out: new last-of-tick events count up from the
    // middle of the range, new first-of-tick events count down.
    uint64_t high_ = uint64_t{1} << 62;
    uint64_t low_ = uint64_t{1} << 62;
    EditJournal* journal_ = nullptr;
    mutable NoteIndex index_;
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

template <class Map>
void EventList::map_ticks(Map&& map) {
    std::vector<EventEntry> after;
    after.reserve(size());
    events_.for_each([&](const EventEntry& e) {
        EventEntry moved = e;
        moved.event.tick = map(e.event.tick);
        after.push_back(moved);
    });
    // Ticks that were apart may now be equal: new order numbers in list
    // order keep the order the events had.
    for (EventEntry& e : after) e.seq = ++high_;
    replace_all(after);
}
