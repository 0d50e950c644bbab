// The event list's changes, lookups and journal.
#include "event_list.h"

#include <algorithm>

// The op's byte count is added to the running total before the op is moved into the list, because
// the move may leave it empty.
void EditJournal::record(JournalOp op) {
    bytes += op.bytes();
    ops.push_back(std::move(op));
}

// Copies the events, the order-number bounds, the index and the shared byte store, but not the
// journal or the timing cache; the copy's timing() makes a cache of its own when first asked.
EventList::EventList(const EventList& other)
    : events_(other.events_), revision_(other.revision_), high_(other.high_), low_(other.low_),
      index_(other.index_), bytes_(other.bytes_), timing_revision_(other.timing_revision_) {}

// Goes through take_events, so a journal records the copy as one Replace that undo can swap back.
EventList& EventList::operator=(const EventList& other) {
    if (this == &other) return *this;
    // Through the journal, as any other change of the whole list.
    Seq events;
    events.assign_sorted(other.entries());
    take_events(std::move(events), other.bytes_);
    // The bounds only widen, so numbers handed out later never repeat one that either list used:
    // with high_ 10 and other.high_ 25, the next push_back gets 26.
    high_ = std::max(high_, other.high_);
    low_ = std::min(low_, other.low_);
    return *this;
}

EventList::EventList(EventList&& other) noexcept
    : events_(std::move(other.events_)), revision_(other.revision_), high_(other.high_), low_(other.low_),
      index_(std::move(other.index_)), bytes_(std::move(other.bytes_)), timing_revision_(other.timing_revision_) {}

// Like copy assignment, this is journaled through replace_with, which also leaves `other` empty.
EventList& EventList::operator=(EventList&& other) noexcept {
    if (this != &other) replace_with(std::move(other));
    return *this;
}

// In list order, without order numbers.
std::vector<MidiNote> EventList::to_vector() const {
    std::vector<MidiNote> out;
    out.reserve(size());
    events_.for_each([&out](const EventEntry& e) { out.push_back(e.event); });
    return out;
}

// Compares only the events, in list order; order numbers, revisions and byte stores play no part.
bool operator==(const EventList& a, const EventList& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

bool operator==(const EventList& a, const std::vector<MidiNote>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

void EventList::insert_entry(const EventEntry& entry) {
    // Read before the change, because record_change bumps the revision and the index could then no
    // longer tell whether it matched the list before.
    const bool current = index_current();
    // Appending is tried when the entry's key is above the last key in the list.
    if (events_.empty() || events_.at(events_.prev(events_.end_place())).key() < entry.key()) {
        events_.push_back(entry); // the common case of a song read in order
    } else {
        events_.insert(entry);
    }
    record_change(JournalOp::Kind::Insert, entry, current);
}

// changed() runs first, so an index that matched the list before is patched and stamped with the
// new revision, and it stays current without a rebuild.
void EventList::record_change(JournalOp::Kind kind, const EventEntry& entry, bool index_was_current) {
    changed();
    if (index_was_current) {
        if (kind == JournalOp::Kind::Insert) {
            index_.insert(entry.event, entry.seq);
        } else {
            index_.erase(entry.event, entry.seq);
        }
        index_.set_revision(revision_);
    }
    if (journal_) journal_->record({kind, entry, nullptr});
    // Only tempo and meta events feed timing(), so only they make its cache stale.
    if (entry.event.kind == EventKind::Tempo || entry.event.kind == EventKind::Meta) timing_changed();
}

OrderKey EventList::push_back(const MidiNote& event) {
    // The order number above every other one puts the event last among the events at its tick.
    const EventEntry entry{event, ++high_};
    insert_entry(entry);
    return entry.key();
}

OrderKey EventList::insert_first(const MidiNote& event) {
    // The number below every other one puts the event first at its tick.
    const EventEntry entry{event, --low_};
    insert_entry(entry);
    return entry.key();
}

// Re-inserts an entry with the order number it had. The bounds are widened first so that later
// push_back or insert_first calls cannot hand out that number again.
void EventList::restore(const EventEntry& entry) {
    high_ = std::max(high_, entry.seq);
    low_ = std::min(low_, entry.seq);
    insert_entry(entry);
}

void EventList::erase_place(Seq::Place place) {
    // The entry is copied before the erase, because the index and the journal still need it once
    // its place is gone.
    const EventEntry entry = events_.at(place);
    const bool current = index_current();
    events_.erase(place);
    record_change(JournalOp::Kind::Erase, entry, current);
}

void EventList::erase(size_t position) { erase_place(events_.place_of_rank(position)); }

void EventList::erase_key(OrderKey key) {
    // A key that is not in the list is passed over without any change.
    const Seq::Place place = events_.find(key);
    if (!events_.is_end(place)) erase_place(place);
}

bool EventList::set_velocity(OrderKey key, uint8_t velocity) {
    const Seq::Place place = events_.find(key);
    if (events_.is_end(place)) return false;
    EventEntry entry = events_.at(place);
    // Returns true with nothing recorded when the velocity is already that value.
    if (entry.event.velocity == velocity) return true;
    entry.event.velocity = velocity;
    // An erase and then an insert of the same entry, so the key and position stay the same and the
    // journal holds two steps that undo can reverse.
    erase_place(place);
    insert_entry(entry);
    return true;
}

// Swaps in a whole new sequence. When journaled, the old one is moved whole into the snapshot, and
// the byte store is saved only when it differs.
void EventList::take_events(Seq&& events, std::shared_ptr<const EventBytes> bytes) {
    if (journal_) {
        // The old events are kept whole, not copied: undo swaps them back.
        auto before = std::make_shared<EventSnapshot>();
        before->events = std::move(events_);
        if (bytes != bytes_) {
            before->swaps_bytes = true;
            before->bytes = bytes_;
        }
        journal_->record({JournalOp::Kind::Replace, {}, std::move(before)});
    }
    events_ = std::move(events);
    bytes_ = std::move(bytes);
    changed(); // the index no longer matches and is rebuilt when next asked
    timing_changed();
}

// `after` must already be in key order. The byte store is kept.
void EventList::replace_all(const std::vector<EventEntry>& after) {
    Seq events;
    events.assign_sorted(after);
    take_events(std::move(events), bytes_);
}

// Each call exchanges the list's events with the snapshot's, so a second call brings back what the
// first one took. The byte store is swapped only when the Replace changed it.
void EventList::swap_with(EventSnapshot& snapshot) {
    std::swap(events_, snapshot.events);
    if (snapshot.swaps_bytes) std::swap(bytes_, snapshot.bytes);
    changed();
    timing_changed();
}

void EventList::replace_entries(const std::vector<EventEntry>& entries) {
    // Widens the bounds by the given order numbers so new numbers stay clear of them.
    for (const EventEntry& e : entries) {
        high_ = std::max(high_, e.seq);
        low_ = std::min(low_, e.seq);
    }
    replace_all(entries);
}

// The new empty song needs no store.
void EventList::clear() { take_events(Seq{}, nullptr); }

std::vector<OrderKey> EventList::apply_batch(const std::vector<OrderKey>& remove, const std::vector<MidiNote>& firsts,
                                             const std::vector<MidiNote>& lasts) {
    // Order numbers below every one handed out put an event first at its
    // tick, above every one last; counted so that the given order holds.
    std::vector<EventEntry> added;
    added.reserve(firsts.size() + lasts.size());
    // With low_ 100 and three firsts, they get 97, 98 and 99 in the given order, and low_ becomes
    // 97. With high_ 500, two lasts get 501 and 502.
    uint64_t first_seq = low_ - firsts.size();
    for (const MidiNote& e : firsts) added.push_back({e, first_seq++});
    low_ -= firsts.size();
    for (const MidiNote& e : lasts) added.push_back({e, ++high_});
    std::vector<OrderKey> keys;
    keys.reserve(added.size());
    for (const EventEntry& e : added) keys.push_back(e.key());

    // Event by event costs a few microseconds each, a rebuild a tenth of one
    // per event of the list: past a sixteenth of the list the rebuild wins.
    constexpr size_t SMALL = 4096;
    const size_t changes = remove.size() + added.size();
    // For a list of 100000 events, 5000 changes stay at or below 6250 (a sixteenth), so they go
    // event by event. 10000 changes go to the rebuild below.
    if (changes <= SMALL || changes <= size() / 16) {
        for (const OrderKey& key : remove) erase_key(key);
        for (const EventEntry& e : added) insert_entry(e);
        return keys;
    }
    // Both groups are in key order when their ticks are (their order numbers
    // count up in the given order), as after most edits; then no sort is
    // needed, only a merge.
    const auto by_key = [](const EventEntry& a, const EventEntry& b) { return a.key() < b.key(); };
    // firsts come before middle and lasts after it; each half is sorted only when needed, then the
    // two are merged.
    const auto middle = added.begin() + static_cast<std::ptrdiff_t>(firsts.size());
    if (!std::is_sorted(added.begin(), middle, by_key)) std::sort(added.begin(), middle, by_key);
    if (!std::is_sorted(middle, added.end(), by_key)) std::sort(middle, added.end(), by_key);
    std::inplace_merge(added.begin(), middle, added.end(), by_key);
    std::vector<OrderKey> doomed = remove;
    if (!std::is_sorted(doomed.begin(), doomed.end())) std::sort(doomed.begin(), doomed.end());
    std::vector<EventEntry> after;
    after.reserve(size() + added.size());
    auto gone = doomed.begin();
    auto next = added.begin();
    // A single pass in key order. It skips each doomed key and puts each added entry before the
    // first existing key above it. Keys to remove that the list lacks are passed over.
    events_.for_each([&](const EventEntry& e) {
        const OrderKey key = e.key();
        while (gone != doomed.end() && *gone < key) ++gone;
        if (gone != doomed.end() && *gone == key) return;
        while (next != added.end() && next->key() < key) after.push_back(*next++);
        after.push_back(e);
    });
    // Added entries whose keys are above every existing one go at the end.
    after.insert(after.end(), next, added.end());
    // Rebuilt as one Replace in the journal rather than one step per change.
    replace_all(after);
    return keys;
}

void EventList::replace_with(EventList&& other) {
    high_ = std::max(high_, other.high_);
    low_ = std::min(low_, other.low_);
    // Takes the other list's events and store through the journal, then empties the other list so
    // that nothing is left shared.
    take_events(std::move(other.events_), std::move(other.bytes_));
    other.events_.clear();
    other.bytes_.reset();
}

void EventList::assign(std::vector<MidiNote> events) {
    // A stable sort by tick keeps events of the same tick in the given order, and each gets a
    // fresh, rising order number.
    std::stable_sort(events.begin(), events.end(),
                     [](const MidiNote& a, const MidiNote& b) { return a.tick < b.tick; });
    std::vector<EventEntry> after;
    after.reserve(events.size());
    for (const MidiNote& e : events) after.push_back({e, ++high_});
    replace_all(after);
}

std::vector<EventEntry> EventList::entries() const {
    std::vector<EventEntry> out;
    out.reserve(size());
    events_.for_each([&out](const EventEntry& e) { out.push_back(e); });
    return out;
}

size_t EventList::position_of(OrderKey key) const {
    const Seq::Place place = events_.find(key);
    // Returns npos when the key is absent.
    return events_.is_end(place) ? npos : events_.rank(place);
}

const MidiNote* EventList::find(OrderKey key) const {
    const Seq::Place place = events_.find(key);
    return events_.is_end(place) ? nullptr : &events_.at(place).event;
}

const NoteIndex& EventList::index() const {
    // Rebuilt here, not at each change, when a change was made while the index was stale or a
    // whole sequence was swapped in.
    if (!index_current()) {
        index_.begin_rebuild();
        events_.for_each([this](const EventEntry& e) { index_.add_in_order(e.event, e.seq); });
        index_.finish_rebuild(revision_);
    }
    return index_;
}

const TimingEvents& EventList::timing() const {
    if (!timing_) timing_ = std::make_shared<TimingCache>();
    TimingCache& cache = *timing_;
    // A stale cache also drops the tempo and bar maps built from it, so those rebuild when next
    // asked.
    if (cache.revision != timing_revision_) {
        cache.events = {};
        cache.have_tempo_map = false;
        cache.have_bar_map = false;
        events_.for_each([&](const EventEntry& e) {
            if (e.event.kind == EventKind::Tempo) {
                cache.events.tempos.push_back({e.event.tick, e.event.tempo_value()});
            } else if (e.event.kind == EventKind::Meta) {
                // FF 58 04 nn dd cc bb: numerator, and the denominator as a
                // power of two.
                const std::span<const uint8_t> bytes = data_of(e.event);
                // bytes[2] is read as the meta length and must reach at least the numerator and
                // denominator.
                if (bytes.size() >= 5 && bytes[1] == 0x58 && bytes[2] >= 2) {
                    cache.events.meters.push_back({e.event.tick, bytes[3], bytes[4]});
                }
            }
        });
        cache.revision = timing_revision_;
    }
    return cache.events;
}

const TempoMap& EventList::tempo_map(uint32_t first_tempo, uint16_t resolution) const {
    // timing() runs first, so the cache exists and the map flags were reset if it was stale.
    const TimingEvents& events = timing();
    TimingCache& cache = *timing_;
    // Rebuilt when the events, the first tempo or the resolution differ from what the map was
    // built from.
    if (!cache.have_tempo_map || cache.first_tempo != first_tempo || cache.tempo_resolution != resolution) {
        cache.tempo_map = TempoMap(events.tempos, first_tempo, resolution);
        cache.first_tempo = first_tempo;
        cache.tempo_resolution = resolution;
        cache.have_tempo_map = true;
    }
    return cache.tempo_map;
}

const BarMap& EventList::bar_map(uint16_t resolution) const {
    const TimingEvents& events = timing();
    TimingCache& cache = *timing_;
    // Rebuilt when the meters or the resolution have changed.
    if (!cache.have_bar_map || cache.bar_resolution != resolution) {
        cache.bar_map = BarMap(events.meters, resolution);
        cache.bar_resolution = resolution;
        cache.have_bar_map = true;
    }
    return cache.bar_map;
}

// Fills whole chunks in order for reading a song, numbering from the current high_. Entries are
// not visible in the list until a flush.
EventList::Filler::Filler(EventList& list) : list_(list), seq_(list.high_) { start_chunk(); }

void EventList::Filler::start_chunk() {
    chunk_.resize(Seq::CHUNK);
    next_ = chunk_.data();
    end_ = next_ + chunk_.size();
}

// The chunk filled so far joins the list.
void EventList::Filler::flush() {
    const size_t count = static_cast<size_t>(next_ - chunk_.data());
    if (count == 0) return;
    chunk_.resize(count);
    // The chunk joins without a journal step or an index patch. changed() and timing_changed()
    // make both the index and the timing cache rebuild when next asked.
    list_.events_.append_chunk(std::move(chunk_));
    // high_ is set only now, so the numbers the filler handed out count only once their events are
    // in the list.
    list_.high_ = seq_;
    list_.changed();
    list_.timing_changed();
    // Assigned anew so the next chunk starts from an empty vector, whatever the move left behind.
    chunk_ = {};
}

void EventList::Filler::hand_over() {
    // Lets the filled events into the list and then keeps filling in a fresh chunk.
    flush();
    start_chunk();
}

void EventList::Filler::finish() {
    flush();
    // With both pointers null, no room is left, so nothing else can be written into a chunk after
    // finish.
    next_ = end_ = nullptr;
}
