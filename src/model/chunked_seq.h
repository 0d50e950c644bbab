// A sequence kept in the order of a key and stored in chunks of bounded size:
// an insertion or removal moves at most one chunk's elements instead of the
// whole tail, and the rank of an element (its position in the whole
// sequence) is found by binary search over the chunks. The song's event list
// and the piano roll's note index are built on it, so that an edit costs the
// same in a song of ten million events as in one of a thousand.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// Traits name the key of an element and how two keys compare, and may keep a
// summary of each chunk (recomputed whenever the chunk changes):
//   using Key = ...;
//   static Key key_of(const T&);
//   struct Summary { ... };
//   static Summary summarize(const std::vector<T>&);
// A chunk holds at most twice `ChunkSize` elements; a bulk build fills chunks to
// `ChunkSize`. Tests use small chunks to reach every split and join.
template <class T, class Traits, size_t ChunkSize = 1024>
class ChunkedSeq {
public:
    using Key = typename Traits::Key;
    using Summary = typename Traits::Summary;

    // Where an element lies: its chunk and its offset in the chunk. The end
    // is one chunk past the last.
    struct Place {
        size_t chunk = 0;
        size_t offset = 0;
        friend bool operator==(const Place&, const Place&) = default;
    };

    static constexpr size_t CHUNK = ChunkSize;

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    Place begin_place() const { return {0, 0}; }
    Place end_place() const { return {chunks_.size(), 0}; }
    bool is_end(Place p) const { return p.chunk >= chunks_.size(); }

    const T& at(Place p) const { return chunks_[p.chunk].items[p.offset]; }
    const T& back() const { return chunks_.back().items.back(); }

    // Changes an element in place; its key must stay the same.
    template <class Change>
    void modify(Place p, Change&& change) {
        Chunk& chunk = chunks_[p.chunk];
        change(chunk.items[p.offset]);
        chunk.summary = Traits::summarize(chunk.items);
        chunk.dirty = false;
    }

    Place next(Place p) const {
        if (++p.offset >= chunks_[p.chunk].items.size()) return {p.chunk + 1, 0};
        return p;
    }
    // The place before p (which must not be the first).
    Place prev(Place p) const {
        if (p.offset > 0) return {p.chunk, p.offset - 1};
        const size_t chunk = p.chunk - 1;
        return {chunk, chunks_[chunk].items.size() - 1};
    }
    bool is_first(Place p) const { return p.chunk == 0 && p.offset == 0; }

    // The first element whose key is not less than `key`.
    Place lower_bound(const Key& key) const {
        const size_t c = first_chunk_ending_at_or_after(key, [](const Key& a, const Key& b) { return a < b; });
        if (c == chunks_.size()) return end_place();
        const auto& items = chunks_[c].items;
        const auto it = std::lower_bound(items.begin(), items.end(), key,
                                         [](const T& item, const Key& k) { return Traits::key_of(item) < k; });
        return {c, static_cast<size_t>(it - items.begin())};
    }

    // The first element whose key is greater than `key`.
    Place upper_bound(const Key& key) const {
        const size_t c = first_chunk_ending_at_or_after(key, [](const Key& a, const Key& b) { return !(b < a); });
        if (c == chunks_.size()) return end_place();
        const auto& items = chunks_[c].items;
        const auto it = std::upper_bound(items.begin(), items.end(), key,
                                         [](const Key& k, const T& item) { return k < Traits::key_of(item); });
        return {c, static_cast<size_t>(it - items.begin())};
    }

    // The element with exactly this key, or the end.
    Place find(const Key& key) const {
        const Place p = lower_bound(key);
        if (is_end(p) || key < Traits::key_of(at(p))) return end_place();
        return p;
    }

    size_t rank(Place p) const {
        if (is_end(p)) return size_;
        return starts()[p.chunk] + p.offset;
    }

    Place place_of_rank(size_t rank) const {
        if (rank >= size_) return end_place();
        const std::vector<size_t>& s = starts();
        const size_t c = static_cast<size_t>(std::upper_bound(s.begin(), s.end(), rank) - s.begin()) - 1;
        return {c, rank - s[c]};
    }

    // Puts the element where its key belongs; keys must be unique.
    Place insert(const T& item) {
        Place p{0, 0};
        if (chunks_.empty()) {
            chunks_.push_back(Chunk{});
        } else {
            p = lower_bound(Traits::key_of(item));
            // After every element: at the end of the last chunk.
            if (is_end(p)) p = {chunks_.size() - 1, chunks_.back().items.size()};
        }
        auto& items = chunks_[p.chunk].items;
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(p.offset), item);
        ++size_;
        ++version_;
        return settle_after_growth(p.chunk, p.offset);
    }

    // Appends an element whose key is not less than every key held, and
    // returns its place, which stays valid while only appends follow.
    Place push_back(const T& item) { return emplace_back(item); }
    // The same, made from `args` as T{args...}.
    template <class... Args>
    Place emplace_back(Args&&... args) {
        if (chunks_.empty() || chunks_.back().items.size() >= CHUNK) add_last_chunk();
        Chunk& last = chunks_.back();
        last.items.push_back(T{std::forward<Args>(args)...});
        last.dirty = true;
        summaries_stale_ = true;
        ++size_;
        ++version_;
        return {chunks_.size() - 1, last.items.size() - 1};
    }

    // Appends a whole chunk of elements in key order, the first not less
    // than every key held; at most twice CHUNK of them, and at least one.
    // Building a long sequence this way writes each element once, into the
    // chunk it stays in.
    void append_chunk(std::vector<T>&& items) {
        Chunk chunk;
        chunk.items = std::move(items);
        chunk.dirty = true;
        const size_t added = chunk.items.size();
        chunks_.push_back(std::move(chunk)); // may throw; nothing has changed yet
        size_ += added;
        summaries_stale_ = true;
        ++version_;
    }

    // An element to change in place while a sequence is being built by
    // appends; its key must stay the same. Unlike `modify`, its chunk's
    // summary is only remade when next asked for, so that changing many
    // elements of a chunk costs no more than changing one.
    T& change_later(Place p) {
        Chunk& chunk = chunks_[p.chunk];
        chunk.dirty = true;
        summaries_stale_ = true;
        return chunk.items[p.offset];
    }

    void erase(Place p) {
        Chunk& chunk = chunks_[p.chunk];
        chunk.items.erase(chunk.items.begin() + static_cast<std::ptrdiff_t>(p.offset));
        --size_;
        ++version_;
        if (chunk.items.empty()) {
            chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(p.chunk));
            return;
        }
        chunk.summary = Traits::summarize(chunk.items);
        // A chunk that has shrunk to a few elements joins its neighbour, so
        // that long runs of removals do not leave the chunks nearly empty.
        const size_t next_chunk = p.chunk + 1;
        if (chunk.items.size() < CHUNK / 4 && next_chunk < chunks_.size() &&
            chunk.items.size() + chunks_[next_chunk].items.size() <= CHUNK) {
            auto& into = chunk.items;
            auto& from = chunks_[next_chunk].items;
            into.insert(into.end(), from.begin(), from.end());
            chunk.summary = Traits::summarize(into);
            chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(next_chunk));
        }
    }

    void clear() {
        chunks_.clear();
        size_ = 0;
        ++version_;
    }

    // Replaces the whole content by elements already in key order.
    void assign_sorted(const std::vector<T>& items) {
        clear();
        for (size_t i = 0; i < items.size(); i += CHUNK) {
            const size_t end = std::min(items.size(), i + CHUNK);
            Chunk chunk;
            chunk.items.assign(items.begin() + static_cast<std::ptrdiff_t>(i),
                               items.begin() + static_cast<std::ptrdiff_t>(end));
            chunk.summary = Traits::summarize(chunk.items);
            chunks_.push_back(std::move(chunk));
        }
        size_ = items.size();
        ++version_;
    }

    template <class Visit>
    void for_each(Visit&& visit) const {
        for (const Chunk& chunk : chunks_) {
            for (const T& item : chunk.items) visit(item);
        }
    }

    // Chunk-level access, for queries that skip whole chunks by summary.
    size_t chunk_count() const { return chunks_.size(); }
    const std::vector<T>& chunk_items(size_t c) const { return chunks_[c].items; }
    const Summary& chunk_summary(size_t c) const {
        refresh_summaries();
        return chunks_[c].summary;
    }
    size_t chunk_start(size_t c) const { return starts()[c]; }


private:
    struct Chunk {
        std::vector<T> items;
        Summary summary{};
        bool dirty = false; // summary not yet computed (bulk appends)
    };

    // Kept apart from emplace_back, so that the append itself stays small
    // enough to be inlined where millions of events are appended.
    void add_last_chunk() {
        chunks_.push_back(Chunk{});
        // A sequence that has filled a chunk will likely fill the next: its
        // room is taken at once. The first grows as it goes, so that the
        // many short sequences of the note index stay small.
        if (chunks_.size() > 1) chunks_.back().items.reserve(CHUNK);
    }

    template <class AtOrAfter>
    size_t first_chunk_ending_at_or_after(const Key& key, AtOrAfter&& at_or_after) const {
        size_t low = 0;
        size_t high = chunks_.size();
        while (low < high) {
            const size_t mid = low + (high - low) / 2;
            if (at_or_after(Traits::key_of(chunks_[mid].items.back()), key)) {
                low = mid + 1;
            } else {
                high = mid;
            }
        }
        return low;
    }

    Place settle_after_growth(size_t c, size_t offset) {
        Chunk& chunk = chunks_[c];
        if (chunk.items.size() <= 2 * CHUNK) {
            chunk.summary = Traits::summarize(chunk.items);
            return {c, offset};
        }
        const size_t half = chunk.items.size() / 2;
        Chunk upper;
        upper.items.assign(chunk.items.begin() + static_cast<std::ptrdiff_t>(half), chunk.items.end());
        chunk.items.resize(half);
        chunk.summary = Traits::summarize(chunk.items);
        upper.summary = Traits::summarize(upper.items);
        chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(c + 1), std::move(upper));
        if (offset < half) return {c, offset};
        return {c + 1, offset - half};
    }

    void refresh_summaries() const {
        if (!summaries_stale_) return;
        for (Chunk& chunk : chunks_) {
            if (chunk.dirty) {
                chunk.summary = Traits::summarize(chunk.items);
                chunk.dirty = false;
            }
        }
        summaries_stale_ = false;
    }

    // Rank of each chunk's first element, rebuilt on the first rank query
    // after a change: one pass over the chunks, not over the elements.
    const std::vector<size_t>& starts() const {
        if (starts_version_ != version_) {
            starts_.resize(chunks_.size());
            size_t at = 0;
            for (size_t c = 0; c < chunks_.size(); ++c) {
                starts_[c] = at;
                at += chunks_[c].items.size();
            }
            starts_version_ = version_;
        }
        return starts_;
    }

    mutable std::vector<Chunk> chunks_;
    size_t size_ = 0;
    uint64_t version_ = 0; // counts changes of the chunks' sizes
    mutable std::vector<size_t> starts_;
    mutable uint64_t starts_version_ = ~uint64_t{0};
    mutable bool summaries_stale_ = false;
};

// For sequences that keep no chunk summary.
struct NoSummary {};
