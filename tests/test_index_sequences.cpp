// The note index against the note list built from scratch, through long
// random sequences of what the user does to a song: reading files (made up,
// damaged in their pairing, huge enough to split the index's chunks, and
// real ones), right-click notes, drags of either end across keys, key and
// tick moves, cuts, resolution and instrument changes, New, undo and redo.
// After every step each track's note list, the notes the canvas asks for in
// random spans and the notes of a key around random ticks must be what a
// rebuild gives. The index is asked after every step, so each edit keeps it
// current edit by edit instead of rebuilding it. A failure prints the seed
// and every step, and VELMORA_INDEX_SEED replays one sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "editing.h"
#include "file_io.h"
#include "files.h"
#include "generated_smf.h"
#include "resolution.h"
#include "seeds.h"
#include "smf_bytes.h"
#include "test_app.h"
#include "velmora_files.h"

namespace {

// Events that the rebuild has to pair up however they come: notes crowding
// a few keys and channels, stray ends, note-ons inside notes, velocity-0
// note-ons, short notes, among program, controller, tempo and text events,
// in one to four tracks.
Bytes random_file(std::mt19937& rng, size_t events, int keys, int channels) {
    const auto pick = [&rng](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
    const int tracks = pick(1, 4);
    const uint8_t base = static_cast<uint8_t>(pick(40, 80));
    Bytes file = header(tracks == 1 ? static_cast<uint16_t>(pick(0, 1)) : 1, static_cast<uint16_t>(tracks),
                        static_cast<uint16_t>(pick(0, 3) == 0 ? 96 : 480));
    for (int t = 0; t < tracks; ++t) {
        Bytes body;
        const auto put = [&body](std::initializer_list<uint8_t> bytes) { body.insert(body.end(), bytes); };
        for (size_t e = 0; e < events / static_cast<size_t>(tracks); ++e) {
            const int gap = pick(0, 9);
            put_vlq(body, gap < 5 ? 0 : gap < 8 ? static_cast<uint32_t>(pick(1, 40)) : static_cast<uint32_t>(pick(100, 400)));
            const auto channel = static_cast<uint8_t>(pick(0, channels - 1));
            const auto key = static_cast<uint8_t>(base + pick(0, keys - 1));
            switch (pick(0, 9)) {
            case 0: case 1: case 2: case 3:
                put({static_cast<uint8_t>(0x90 | channel), key, static_cast<uint8_t>(pick(0, 4) == 0 ? 0 : pick(1, 127))});
                break;
            case 4: case 5: case 6: put({static_cast<uint8_t>(0x80 | channel), key, static_cast<uint8_t>(pick(0, 64))}); break;
            case 7: put({static_cast<uint8_t>(0xC0 | channel), static_cast<uint8_t>(pick(0, 127))}); break;
            case 8: put({static_cast<uint8_t>(0xB0 | channel), 7, 100}); break;
            default: put({0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}); break;
            }
        }
        file = cat({file, chunk("MTrk", cat({body, END_OF_TRACK}))});
    }
    return file;
}

class Sequence {
public:
    explicit Sequence(uint32_t seed) : rng_(seed), seed_(seed) {}

    std::string run(int steps) {
        for (int i = 0; i < steps; ++i) {
            log_.push_back(step());
            const std::string fault = check();
            if (!fault.empty()) {
                std::ostringstream out;
                out << "seed " << seed_ << " (replay: VELMORA_INDEX_SEED=" << seed_ << "), after step " << i + 1
                    << ": " << fault << "\nsteps:";
                for (size_t j = 0; j < log_.size(); ++j) out << "\n  " << j + 1 << ": " << log_[j];
                return out.str();
            }
        }
        return {};
    }

private:
    int random(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
    Velmora& app() { return t_.app; }

    uint8_t some_channel() { return static_cast<uint8_t>(random(0, 5) == 0 ? random(0, 15) : random(0, 3)); }

    // A note of the channel, when it has any.
    std::optional<IndexedNote> some_note(uint8_t channel) {
        const size_t count = app().notes.index().count(channel);
        if (count == 0) return std::nullopt;
        return app().notes.index().at(channel, static_cast<size_t>(random(0, static_cast<int>(count) - 1)));
    }

    // Keys and ticks where notes are, or near them, or anywhere.
    uint8_t some_key(uint8_t channel) {
        if (const auto n = some_note(channel); n && random(0, 2) > 0) {
            return static_cast<uint8_t>(std::clamp(n->key + random(-1, 1), 0, 127));
        }
        return static_cast<uint8_t>(random(0, 9) == 0 ? random(0, 127) : random(40, 84));
    }
    int64_t some_tick(uint8_t channel) {
        if (const auto n = some_note(channel); n && random(0, 2) > 0) {
            const uint64_t at = random(0, 1) == 0 ? n->on.tick : n->off.tick;
            return static_cast<int64_t>(at) + random(-3, 3);
        }
        const uint64_t last = app().notes.empty() ? 0 : app().notes.back().tick;
        return random(0, static_cast<int>(std::min<uint64_t>(last, 100000)) + 500);
    }

    std::string step() {
        std::ostringstream what;
        const int kind = random(0, 99);
        if (kind < 5) {
            read_a_file(what);
        } else if (kind < 6) {
            what << "New";
            new_song(app());
        } else if (kind < 28) {
            const uint8_t channel = some_channel();
            app().current_channel = channel;
            app().current_key = some_key(channel);
            const int64_t start = std::max<int64_t>(0, some_tick(channel));
            const int64_t end = start + (random(0, 9) == 0 ? random(-20, 0) : random(1, 500));
            what << "right click: channel " << int(channel) << " key " << app().current_key << " ticks " << start
                 << ".." << end;
            const HistoryScope step(app());
            (void)app().add_note(static_cast<float>(start), static_cast<float>(end));
        } else if (kind < 48) {
            // A drag frame of the piano roll, in its own undo step.
            const uint8_t channel = some_channel();
            app().track = channel;
            const int count = static_cast<int>(app().notes.index().count(channel));
            app().selected_note = random(-1, count);
            app().drag_edge = random(0, 5) == 0 ? DragEdge::None : random(0, 1) == 0 ? DragEdge::Start : DragEdge::End;
            app().current_key = some_key(channel);
            const std::string pixels = random(0, 20) == 0 ? "x" : std::to_string(random(-60, 60)) + (random(0, 3) == 0 ? ".5" : "");
            what << "drag: track " << int(channel) << " note " << app().selected_note << " edge "
                 << static_cast<int>(app().drag_edge) << " to key " << app().current_key << " by \"" << pixels << "\"";
            app().history.begin(app());
            (void)app().pianoroll(channel, pixels);
            app().history.commit(app());
        } else if (kind < 56) {
            const uint8_t channel = some_channel();
            const auto note = some_note(channel);
            if (!note) return "move: no note on channel " + std::to_string(channel);
            const int64_t start = some_tick(channel);
            const int64_t end = random(0, 5) == 0 ? some_tick(channel) : start + random(1, 400);
            const uint8_t key = some_key(channel);
            what << "move: channel " << int(channel) << " note at " << note->on.tick << " key " << int(note->key)
                 << " to ticks " << start << ".." << end << " key " << int(key);
            const HistoryScope step(app());
            (void)move_note(app(), channel, *note, start, end, key);
        } else if (kind < 61) {
            const uint8_t channel = some_channel();
            app().track = channel;
            app().selected_note = random(-1, static_cast<int>(app().notes.index().count(channel)));
            const int semitones = random(-2, 2);
            const int64_t ticks = random(-300, 300);
            what << "key move: track " << int(channel) << " note " << app().selected_note << " by " << semitones
                 << " semitones, " << ticks << " ticks";
            move_selected_note(app(), semitones, ticks);
        } else if (kind < 73) {
            const uint8_t channel = some_channel();
            app().track = channel;
            app().selected_note = random(-1, static_cast<int>(app().notes.index().count(channel)));
            what << "Cut: track " << int(channel) << " note " << app().selected_note;
            edit_cut(app());
        } else if (kind < 77) {
            const uint16_t r = RESOLUTION_CHOICES[static_cast<size_t>(random(0, 5))];
            what << "resolution " << r;
            choose_resolution(app(), r);
        } else if (kind < 81) {
            app().track = some_channel();
            const auto program = static_cast<uint8_t>(random(0, 127));
            what << "instrument " << int(program) << " on track " << app().track;
            choose_program(app(), program);
        } else if (kind < 92) {
            what << "undo";
            edit_undo(app());
        } else {
            what << "redo";
            edit_redo(app());
        }
        return what.str();
    }

    // File > Open of one of several kinds of file, as one undo step.
    void read_a_file(std::ostringstream& what) {
        Bytes bytes;
        const int kind = random(0, 9);
        if (kind < 5) {
            const size_t events = static_cast<size_t>(random(0, 400));
            const int keys = random(1, 6);
            const int channels = random(1, 4);
            what << "read made-up file: " << events << " events, " << keys << " keys, " << channels << " channels";
            bytes = random_file(rng_, events, keys, channels);
        } else if (kind < 7) {
            // One key on one channel: thousands of events in one lane, and
            // thousands of notes in one track, split their chunks.
            const size_t events = static_cast<size_t>(random(3000, 7000));
            what << "read large made-up file: " << events << " events on one key";
            bytes = random_file(rng_, events, 1, 1);
        } else if (kind < 9) {
            const auto events = static_cast<size_t>(random(100, 6000));
            const int tracks = random(1, 3);
            const auto seed = static_cast<uint32_t>(random(1, 1000));
            what << "read generated file: " << events << " events, " << tracks << " tracks, seed " << seed;
            bytes = generated_smf(events, tracks, seed);
        } else {
            static const char* const files[] = {"tonejs__bach_846.mid", "tonejs__passepied.mid",
                                                "jazzsoft__test-multichannel-chords-1.mid"};
            const char* name = files[random(0, 2)];
            what << "read " << name;
            auto read = read_whole_file((CORPUS_DIR / name).string());
            if (!read.ok()) {
                what << ": " << read.message();
                return;
            }
            bytes = read.value();
        }
        const HistoryScope step(app());
        const Status status = import_midi_bytes(app(), bytes);
        if (!status.ok()) what << " (refused: " << status.message() << ")";
    }

    std::string check() {
        const NoteIndex& index = app().notes.index();
        for (uint8_t channel = 0; channel < 16; ++channel) {
            const NoteList rebuilt = app().note_list(channel);
            if (indexed_note_list(app(), channel) != rebuilt) {
                return "the index's notes of track " + std::to_string(channel + 1) + " differ from a rebuild";
            }
            if (rebuilt.empty() || channel > 3) continue;
            // The notes in random spans of canvas x, in note list order.
            const uint32_t right = std::max_element(rebuilt.begin(), rebuilt.end(), [](const NoteMap& a, const NoteMap& b) {
                                       return a.end < b.end;
                                   })->end;
            for (int probe = 0; probe < 4; ++probe) {
                const auto from = static_cast<uint32_t>(random(0, static_cast<int>(right) + 20));
                const auto to = from + static_cast<uint32_t>(random(0, 300));
                std::vector<size_t> expected;
                for (size_t r = 0; r < rebuilt.size(); ++r) {
                    if (rebuilt[r].start <= to && rebuilt[r].end >= from) expected.push_back(r);
                }
                std::vector<size_t> visited;
                index.visit_visible(channel, from, to, [&](size_t rank, const IndexedNote&) { visited.push_back(rank); });
                if (visited != expected) {
                    return "track " + std::to_string(channel + 1) + ": the notes in view from x " + std::to_string(from) +
                           " to " + std::to_string(to) + " differ from a rebuild";
                }
            }
            // The notes of one key that share a tick with a random span.
            const uint8_t key = some_key(channel);
            const auto from = static_cast<uint64_t>(std::max<int64_t>(0, some_tick(channel)));
            const uint64_t to = from + static_cast<uint64_t>(random(0, 300));
            std::vector<uint32_t> expected;
            for (const NoteMap& m : rebuilt) {
                if (m.key != key) continue;
                if (app().notes[m.select_on].tick <= to && app().notes[m.select_off].tick >= from) {
                    expected.push_back(m.select_on);
                }
            }
            std::vector<uint32_t> visited;
            index.visit_key_span(channel, key, from, to, [&](const IndexedNote& n) {
                visited.push_back(static_cast<uint32_t>(app().notes.position_of(n.on)));
            });
            if (visited != expected) {
                return "track " + std::to_string(channel + 1) + ": the notes of key " + std::to_string(key) +
                       " around ticks " + std::to_string(from) + ".." + std::to_string(to) + " differ from a rebuild";
            }
        }
        return {};
    }

    TestApp t_;
    std::mt19937 rng_;
    uint32_t seed_;
    std::vector<std::string> log_;
};

TEST(NoteIndex, AnswersAsARebuildThroughRandomEditingSequences) {
    for (const uint32_t seed : seeds("VELMORA_INDEX_SEED", 24)) {
        const std::string fault = Sequence(seed).run(300);
        ASSERT_TRUE(fault.empty()) << fault;
    }
}

} // namespace
