// The merge of a file's tracks against the plain heap merge it must equal
// event for event: every heapify and sift-down step swapping entries one
// level at a time, one event visited per step. Ties at equal ticks are where
// the two could part, so the random files crowd their events on few ticks
// in up to forty tracks that end at different times; the real files of the
// corpus must merge the same way too. A failure names the seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "file_io.h"
#include "files.h"
#include "smf.h"
#include "smf_bytes.h"

namespace {

using Visited = std::vector<std::tuple<size_t, uint64_t, smf::EventType, uint8_t, uint8_t, uint8_t, uint32_t>>;

void record(Visited& out, size_t track, const smf::Event& e) {
    out.emplace_back(track, e.tick, e.type, e.channel, e.data1, e.data2, e.value);
}

// The heap merge step by step: pop the root's event, read the root track's
// next one, and sift it down by swaps; a track that ends gives its place to
// the last entry.
Visited plain_merge(const smf::File& file) {
    struct Head {
        uint64_t tick;
        size_t track;
    };
    std::vector<smf::TrackReader> readers;
    std::vector<smf::Event> heads;
    std::vector<size_t> numbers;
    std::vector<Head> heap;
    for (size_t number = 0; number < file.tracks.size(); ++number) {
        smf::TrackReader reader(file.tracks[number]);
        smf::Event head;
        if (!reader.next(head)) continue;
        readers.push_back(reader);
        heads.push_back(head);
        numbers.push_back(number);
        heap.push_back({head.tick, readers.size() - 1});
    }
    size_t n = heap.size();
    const auto sift_down = [&heap, &n](size_t p) {
        for (;;) {
            const size_t left = 2 * p + 1;
            const size_t right = left + 1;
            if (right < n) {
                const size_t child = heap[right].tick < heap[left].tick ? right : left;
                if (!(heap[child].tick < heap[p].tick)) return;
                std::swap(heap[child], heap[p]);
                p = child;
            } else {
                if (left < n && heap[left].tick < heap[p].tick) std::swap(heap[left], heap[p]);
                return;
            }
        }
    };
    for (size_t i = n / 2; i-- > 0;) sift_down(i);
    Visited out;
    while (n > 0) {
        const size_t t = heap[0].track;
        record(out, numbers[t], heads[t]);
        if (readers[t].next(heads[t])) {
            heap[0].tick = heads[t].tick;
        } else {
            heap[0] = heap[n - 1];
            --n;
        }
        sift_down(0);
    }
    return out;
}

Visited merged(const smf::File& file) {
    Visited out;
    smf::merge_by_tick(file, [&out](size_t track, const smf::Event& e) { record(out, track, e); });
    return out;
}

// Tracks of note-ons whose deltas are mostly 0 or one of two small steps, so
// that many tracks have events at the same ticks; some tracks are empty, some
// end early, some hold a meta event or end in damage.
Bytes crowded_file(std::mt19937& rng) {
    const auto pick = [&rng](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
    const int tracks = pick(1, 40);
    Bytes file = header(1, static_cast<uint16_t>(tracks), 480);
    for (int t = 0; t < tracks; ++t) {
        Bytes body;
        for (int e = pick(0, 60); e > 0; --e) {
            const int step = pick(0, 5);
            put_vlq(body, step < 3 ? 0 : step < 5 ? static_cast<uint32_t>(pick(1, 2) * 10) : 1000);
            if (pick(0, 15) == 0) {
                body.insert(body.end(), {0xFF, 0x01, 0x01, 'x'});
            } else {
                body.insert(body.end(), {0x90, static_cast<uint8_t>(t), static_cast<uint8_t>(e & 0x7F)});
            }
        }
        if (pick(0, 9) == 0) body.push_back(0xF8); // damage ends the track here
        file = cat({file, chunk("MTrk", cat({body, END_OF_TRACK}))});
    }
    return file;
}

TEST(SmfMerge, VisitsEventsAsThePlainHeapMergeDoes) {
    for (uint32_t seed = 1; seed <= 3000; ++seed) {
        std::mt19937 rng(seed);
        const Bytes bytes = crowded_file(rng);
        auto file = smf::read(bytes);
        ASSERT_TRUE(file.ok()) << file.message();
        ASSERT_EQ(merged(file.value()), plain_merge(file.value())) << "seed " << seed;
    }
}

TEST(SmfMerge, RealFilesMergeAsThePlainHeapMergeDoes) {
    for (const auto& entry : std::filesystem::directory_iterator(CORPUS_DIR)) {
        auto bytes = read_whole_file(entry.path().string());
        if (!bytes.ok()) continue;
        auto file = smf::read(bytes.value());
        if (!file.ok()) continue;
        EXPECT_EQ(merged(file.value()), plain_merge(file.value())) << entry.path().filename();
    }
}

} // namespace
