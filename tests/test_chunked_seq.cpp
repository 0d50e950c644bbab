// The chunked sequence under long random runs of insertions, removals,
// appends of elements and of whole chunks, in-place changes and bulk builds,
// with chunks small enough that every split and join happens many times:
// after each step it must hold what a sorted vector holds, and answer ranks,
// bounds and chunk summaries as a scan of that vector would. A failure
// prints the seed and the steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "chunked_seq.h"
#include "seeds.h"

namespace {

struct Item {
    int key = 0;
    int value = 0;
    friend bool operator==(const Item&, const Item&) = default;
};

struct Range {
    int low = 0;
    int high = 0;
    friend bool operator==(const Range&, const Range&) = default;
};

struct ItemTraits {
    using Key = int;
    using Summary = Range;
    static Key key_of(const Item& item) { return item.key; }
    static Summary summarize(const std::vector<Item>& items) {
        Range r{std::numeric_limits<int>::max(), std::numeric_limits<int>::min()};
        for (const Item& item : items) {
            r.low = std::min(r.low, item.value);
            r.high = std::max(r.high, item.value);
        }
        return r;
    }
};

template <size_t ChunkSize>
class RandomRun {
    using Seq = ChunkedSeq<Item, ItemTraits, ChunkSize>;

public:
    explicit RandomRun(uint32_t seed) : rng_(seed), seed_(seed) {}

    std::string go(int steps) {
        for (int i = 0; i < steps; ++i) {
            step();
            const std::string fault = check();
            if (!fault.empty()) {
                std::ostringstream out;
                out << "chunk size " << ChunkSize << ", seed " << seed_ << ", after step " << i + 1 << ": "
                    << fault << "\nsteps:";
                // The last steps are the ones that matter; the seed replays all.
                const size_t from = log_.size() > 40 ? log_.size() - 40 : 0;
                for (size_t j = from; j < log_.size(); ++j) out << "\n  " << j + 1 << ": " << log_[j];
                return out.str();
            }
        }
        return {};
    }

private:
    int random(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }

    // A key not yet held, mostly between held ones.
    int fresh_key() {
        for (;;) {
            const int key = random(0, 4 * static_cast<int>(ref_.size()) + 8);
            if (!std::binary_search(ref_.begin(), ref_.end(), Item{key, 0},
                                    [](const Item& a, const Item& b) { return a.key < b.key; })) {
                return key;
            }
        }
    }

    void step() {
        std::ostringstream what;
        // Growth outweighs shrinking until the sequence is some dozens of
        // chunks long, then they balance, so that long runs of removals join
        // chunks again.
        const bool grow = ref_.size() < 40 * ChunkSize;
        const int kind = random(0, 99);
        if (kind < (grow ? 45 : 30)) {
            const Item item{fresh_key(), random(-1000, 1000)};
            what << "insert " << item.key << " = " << item.value;
            const auto at = std::lower_bound(ref_.begin(), ref_.end(), item,
                                             [](const Item& a, const Item& b) { return a.key < b.key; });
            const size_t rank = static_cast<size_t>(at - ref_.begin());
            ref_.insert(at, item);
            const auto place = seq_.insert(item);
            if (seq_.rank(place) != rank) fault_ = "insert returned the wrong place";
        } else if (kind < (grow ? 50 : 35)) {
            const Item item{(ref_.empty() ? 0 : ref_.back().key) + random(1, 3), random(-1000, 1000)};
            what << "push_back " << item.key << " = " << item.value;
            ref_.push_back(item);
            seq_.push_back(item);
        } else if (kind < (grow ? 55 : 40)) {
            std::vector<Item> items;
            for (int n = random(1, 2 * static_cast<int>(ChunkSize)), key = ref_.empty() ? 0 : ref_.back().key; n > 0;
                 --n) {
                key += random(1, 3);
                items.push_back({key, random(-1000, 1000)});
            }
            what << "append_chunk " << items.size() << " from " << items.front().key;
            ref_.insert(ref_.end(), items.begin(), items.end());
            seq_.append_chunk(std::move(items));
        } else if (kind < 90) {
            if (ref_.empty()) return;
            const auto rank = static_cast<size_t>(random(0, static_cast<int>(ref_.size()) - 1));
            // Runs of removals at one spot empty whole chunks.
            const int count = random(0, 9) == 0 ? random(1, 3 * static_cast<int>(ChunkSize)) : 1;
            what << "erase " << count << " from rank " << rank;
            for (int c = 0; c < count && rank < ref_.size(); ++c) {
                ref_.erase(ref_.begin() + static_cast<std::ptrdiff_t>(rank));
                seq_.erase(seq_.place_of_rank(rank));
            }
        } else if (kind < 97) {
            if (ref_.empty()) return;
            const auto rank = static_cast<size_t>(random(0, static_cast<int>(ref_.size()) - 1));
            const int value = random(-5000, 5000);
            what << "modify rank " << rank << " = " << value;
            ref_[rank].value = value;
            seq_.modify(seq_.place_of_rank(rank), [value](Item& item) { item.value = value; });
        } else if (kind < 99) {
            std::vector<Item> items;
            for (int n = random(0, 12 * static_cast<int>(ChunkSize)), key = 0; n > 0; --n) {
                key += random(1, 4);
                items.push_back({key, random(-1000, 1000)});
            }
            what << "assign_sorted " << items.size();
            ref_ = items;
            seq_.assign_sorted(items);
        } else {
            what << "clear";
            ref_.clear();
            seq_.clear();
        }
        log_.push_back(what.str());
    }

    std::string check() {
        if (!fault_.empty()) return fault_;
        if (seq_.size() != ref_.size()) return "size " + std::to_string(seq_.size()) + ", expected " +
                                               std::to_string(ref_.size());
        std::vector<Item> held;
        seq_.for_each([&held](const Item& item) { held.push_back(item); });
        if (held != ref_) return "the items differ from the reference";

        // Chunks: none empty or over twice the size, summaries and starts
        // as their items give them, and walking by place visits every item.
        size_t start = 0;
        for (size_t c = 0; c < seq_.chunk_count(); ++c) {
            const std::vector<Item>& items = seq_.chunk_items(c);
            if (items.empty() || items.size() > 2 * ChunkSize)
                return "chunk " + std::to_string(c) + " holds " + std::to_string(items.size());
            if (!(seq_.chunk_summary(c) == ItemTraits::summarize(items)))
                return "chunk " + std::to_string(c) + " has a stale summary";
            if (seq_.chunk_start(c) != start) return "chunk " + std::to_string(c) + " starts at the wrong rank";
            start += items.size();
        }
        size_t rank = 0;
        for (auto p = seq_.begin_place(); !seq_.is_end(p); p = seq_.next(p), ++rank) {
            if (seq_.rank(p) != rank || !(seq_.at(p) == ref_[rank])) return "the walk by place goes astray";
            if (!seq_.is_first(p) && seq_.next(seq_.prev(p)) != p) return "prev and next disagree";
        }
        if (!ref_.empty() && !(seq_.back() == ref_.back())) return "back is not the last item";

        // Bounds and finds for keys held and not held, and ranks both ways.
        for (int probe = 0; probe < 8; ++probe) {
            const int key = random(-1, 4 * static_cast<int>(ref_.size()) + 10);
            const auto key_less = [](const Item& a, const Item& b) { return a.key < b.key; };
            const auto low = static_cast<size_t>(
                std::lower_bound(ref_.begin(), ref_.end(), Item{key, 0}, key_less) - ref_.begin());
            const auto high = static_cast<size_t>(
                std::upper_bound(ref_.begin(), ref_.end(), Item{key, 0}, key_less) - ref_.begin());
            if (seq_.rank(seq_.lower_bound(key)) != low) return "lower_bound of " + std::to_string(key);
            if (seq_.rank(seq_.upper_bound(key)) != high) return "upper_bound of " + std::to_string(key);
            const auto found = seq_.find(key);
            if (seq_.is_end(found) != (low == high)) return "find of " + std::to_string(key);
            if (!ref_.empty()) {
                const auto r = static_cast<size_t>(random(0, static_cast<int>(ref_.size()) - 1));
                if (seq_.rank(seq_.place_of_rank(r)) != r) return "place_of_rank of " + std::to_string(r);
            }
        }
        if (!seq_.is_end(seq_.place_of_rank(ref_.size()))) return "place_of_rank past the end";
        return {};
    }

    Seq seq_;
    std::vector<Item> ref_;
    std::mt19937 rng_;
    uint32_t seed_;
    std::vector<std::string> log_;
    std::string fault_;
};

TEST(ChunkedSeq, MatchesASortedVectorThroughRandomRuns) {
    for (const uint32_t seed : seeds("VELMORA_CHUNKED_SEED", 12)) {
        // One element to a chunk makes every insertion split and every
        // removal empty a chunk; four and sixteen mix the cases.
        for (const std::string& fault : {RandomRun<1>(seed).go(1500), RandomRun<4>(seed).go(3000), RandomRun<16>(seed).go(3000)}) {
            ASSERT_TRUE(fault.empty()) << fault;
        }
    }
}

} // namespace
