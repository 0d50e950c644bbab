// Random editing sessions through whole headless frames: right clicks,
// clicks, drags across notes and rows, Cut, resolution and track changes,
// undo and redo, on well-formed songs (generated, and one read from a real
// file). After every gesture the song must still be well-formed (each note
// of a key and channel has exactly one end, none overlaps another, ticks
// never decrease), the notes the gesture did not touch must be as they were,
// and the note index must answer as a rebuild from scratch would. A failing
// session prints its seed and every gesture, so it can be replayed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <sstream>

#include "commands.h"
#include "convert.h"
#include "drawfns.h"
#include "editing.h"
#include "files.h"
#include "headless.h"
#include "probe.h"
#include "resolution.h"
#include "test_app.h"

namespace {

// A well-formed song on two channels and a few neighbouring keys: notes
// back to back or apart, ended by note-offs with or without a release
// velocity or by velocity-0 note-ons, from several file tracks, among tempo
// markers and program changes.
std::vector<MidiNote> generated_song(std::mt19937& rng, uint8_t low_key) {
    std::vector<MidiNote> song;
    std::uniform_int_distribution<int> gap(0, 3), length(1, 8), count(0, 6), coin(0, 3);
    for (uint8_t channel = 0; channel < 2; ++channel) {
        for (uint8_t key = low_key; key < low_key + 4; ++key) {
            uint64_t tick = static_cast<uint64_t>(gap(rng)) * 120;
            for (int n = count(rng); n > 0; --n) {
                const uint64_t end = tick + static_cast<uint64_t>(length(rng)) * 60;
                const uint64_t track = static_cast<uint64_t>(coin(rng));
                song.push_back(event(EventKind::NoteOn, tick, key, 100, channel, 0, track));
                const int kind = coin(rng);
                if (kind == 0) {
                    song.push_back(event(EventKind::NoteOn, end, key, 0, channel, 0, track));
                } else {
                    song.push_back(event(EventKind::NoteOff, end, key, kind == 1 ? 64 : 0, channel, 0, track));
                }
                tick = end + static_cast<uint64_t>(gap(rng)) * 60;
            }
        }
    }
    song.push_back(event(EventKind::Tempo, 0));
    song.push_back(event(EventKind::ProgramChange, 480, 0, 0, 1, 7));
    // In tick order; at one tick a note's end comes before the next note's
    // start, so that each end closes its own note.
    std::stable_sort(song.begin(), song.end(), [](const MidiNote& a, const MidiNote& b) {
        if (a.tick != b.tick) return a.tick < b.tick;
        return a.ends_note() && !b.ends_note();
    });
    return song;
}

class Session {
public:
    // The GUI has scrolled to its start position already; sessions share it.
    // What the sessions send is not looked at, so nothing is kept of it.
    Session(HeadlessGui& gui, uint32_t seed)
        : app_(std::make_unique<NullOutput>(), [] { return ClockTime{}; }), gui_(gui), rng_(seed), seed_(seed) {
        app_.initial_scroll = false;
        app_.rewind = false;
    }

    // Runs `count` gestures; the first fault stops the session with a
    // message that reproduces it.
    std::string run(const std::vector<MidiNote>& song, int count) {
        app_.notes = song;
        app_.history.clear();
        done_.clear();
        undone_.clear();
        const Pairing start = pair_up(app_.notes);
        if (!start.fault.empty()) return "the starting song is not well-formed: " + start.fault;
        for (int g = 0; g < count; ++g) {
            const std::string fault = gesture();
            if (!fault.empty()) {
                std::ostringstream out;
                out << "session seed " << seed_ << " (replay: VELMORA_SESSION_SEED=" << seed_
                    << ") broke after gesture " << g + 1 << ": " << fault
                    << "\ngestures:\n";
                for (const std::string& line : log_) out << "  " << line << '\n';
                return out.str();
            }
        }
        return {};
    }

private:
    int random(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }

    void frame() { gui_.frame(app_, window_, dialog_); }
    void point_at(float x, float y) { gui_.move_mouse(on_canvas(x, y)); }
    // Press and release without moving, on the middle of the key's row.
    void click(int button, float x, int key) {
        point_at(x, row_middle(key));
        frame();
        gui_.press(button);
        frame();
        gui_.release(button);
        frame();
    }
    // The keys whose rows the view shows whole.
    std::pair<int, int> visible_keys() const {
        const float top = -canvas_origin().y + 40.0f;
        const float bottom = top + 600.0f;
        int high = 127;
        while (high > 0 && ROW_EDGES[static_cast<size_t>(127 - high)] < top) --high;
        int low = high;
        while (low > 0 && ROW_EDGES[static_cast<size_t>(128 - low)] < bottom) --low;
        return {low + 1, high};
    }
    uint8_t channel() const { return static_cast<uint8_t>(app_.track & 15); }

    // A point on a random note of the current track in view (its start or
    // end half), or anywhere in view.
    std::pair<float, int> somewhere() {
        const auto [low, high] = visible_keys();
        std::vector<IndexedNote> candidates;
        // The bindings are captured by value: clang 14 (clang-tidy) cannot
        // capture a structured binding by reference.
        app_.notes.index().visit_visible(channel(), 150, 1000,
                                         [&, low = low, high = high](size_t, const IndexedNote& n) {
                                             if (n.key >= low && n.key <= high && n.end > n.start + 2)
                                                 candidates.push_back(n);
                                         });
        if (!candidates.empty() && random(0, 3) > 0) {
            const IndexedNote& n = candidates[static_cast<size_t>(random(0, static_cast<int>(candidates.size()) - 1))];
            const float x = static_cast<float>(random(static_cast<int>(n.start) + 1, static_cast<int>(n.end) - 1));
            return {std::min(x, 990.0f), n.key};
        }
        return {static_cast<float>(random(100, 990)), random(low, high)};
    }

    // The selected notes of the current track, as the song pairs them.
    std::vector<Note> selected_notes() {
        std::vector<Note> notes;
        for (const NoteId id : selected_ids(app_)) {
            const std::optional<IndexedNote> n = app_.notes.index().find(channel(), id);
            if (!n) continue;
            const MidiNote* on = app_.notes.find(n->on);
            const MidiNote* off = app_.notes.find(n->off);
            if (!on || !off || !n->ended()) continue;
            notes.push_back(Note{on->channel, on->key, on->tick, off->tick, on->velocity, off->velocity, off->kind,
                                 on->file_track, off->file_track});
        }
        return notes;
    }

    void press_drag_release(float x, int key, const std::vector<std::pair<float, int>>& path,
                            std::vector<Note>& held) {
        point_at(x, row_middle(key));
        frame();
        gui_.press(0);
        frame();
        // A drag that holds a note moves it, or every selected note.
        held = app_.drag_edge == DragEdge::None ? std::vector<Note>{} : selected_notes();
        for (const auto& [px, pkey] : path) {
            point_at(px, row_middle(pkey));
            frame();
        }
        gui_.release(0);
        frame();
    }

    // One random gesture and the checks after it.
    std::string gesture() {
        const Pairing before = pair_up(app_.notes);
        const std::vector<MidiNote> song_before = app_.notes.to_vector();
        const size_t steps_before = app_.history.undo_steps();
        std::ostringstream what;
        std::vector<Note> touched;
        enum class Expect { Same, Added, Moved, Removed, Rescaled, Undone, Redone } expect = Expect::Same;
        double ratio = 1.0;

        switch (random(0, 10)) {
        case 0:
        case 1: {
            const auto [x, key] = somewhere();
            what << "right click at x " << x << " on key " << key;
            click(1, x, key);
            expect = Expect::Added;
            break;
        }
        case 2: {
            const auto [x, key] = somewhere();
            what << "click at x " << x << " on key " << key;
            click(0, x, key);
            break;
        }
        case 3:
        case 4:
        case 5: {
            // Sideways, up and down or both, across other notes and rows.
            const auto [x, key] = somewhere();
            std::vector<std::pair<float, int>> path;
            float px = x;
            int pkey = key;
            const int kind = random(0, 2);
            const auto [low, high] = visible_keys();
            for (int i = random(1, 4); i > 0; --i) {
                if (kind != 1) px = std::clamp(px + static_cast<float>(random(-60, 60)), 100.0f, 995.0f);
                if (kind != 0) pkey = std::clamp(pkey + random(-2, 2), low, high);
                path.emplace_back(px, pkey);
            }
            what << "drag from x " << x << " key " << key << " through";
            for (const auto& [a, b] : path) what << " (" << a << ", " << b << ")";
            press_drag_release(x, key, path, touched);
            expect = touched.empty() ? Expect::Same : Expect::Moved;
            break;
        }
        case 6:
            touched = selected_notes();
            what << "Cut (selected " << app_.selected_note << ", " << touched.size() << " notes)";
            edit_cut(app_);
            expect = Expect::Removed;
            break;
        case 7: {
            const uint16_t r = RESOLUTION_CHOICES[static_cast<size_t>(random(0, 5))];
            what << "resolution " << r;
            ratio = app_.resolution == 0 ? 1.0 : static_cast<double>(r) / app_.resolution;
            choose_resolution(app_, r);
            expect = Expect::Rescaled;
            break;
        }
        case 8:
            app_.track = app_.track == 0 ? 1 : 0;
            what << "track " << app_.track + 1;
            frame();
            break;
        case 9:
            what << "undo";
            edit_undo(app_);
            expect = Expect::Undone;
            break;
        case 10:
            what << "redo";
            edit_redo(app_);
            expect = Expect::Redone;
            break;
        }
        log_.push_back(what.str());

        const Pairing after = pair_up(app_.notes);
        if (!after.fault.empty()) return after.fault;
        for (uint64_t track : {0u, 1u}) {
            if (indexed_note_list(app_, track) != app_.note_list(track))
                return "the note index differs from a rebuild on track " + std::to_string(track + 1);
        }

        const std::vector<MidiNote> song_after = app_.notes.to_vector();
        if (expect == Expect::Undone || expect == Expect::Redone) {
            auto& from = expect == Expect::Undone ? done_ : undone_;
            auto& to = expect == Expect::Undone ? undone_ : done_;
            if (from.empty()) return song_after == song_before ? "" : "an empty history changed the song";
            const auto [older, newer] = from.back();
            if (song_after != (expect == Expect::Undone ? older : newer))
                return expect == Expect::Undone ? "undo did not give back the song before the step"
                                                : "redo did not give back the song after the step";
            to.push_back(from.back());
            from.pop_back();
            return {};
        }
        if (app_.history.undo_steps() > steps_before) {
            done_.emplace_back(song_before, song_after);
            undone_.clear();
        }

        std::multiset<Note> kept = before.notes;
        switch (expect) {
        case Expect::Same:
            if (after.notes != before.notes) return "notes changed";
            break;
        case Expect::Added:
            if (!std::includes(after.notes.begin(), after.notes.end(), kept.begin(), kept.end()) ||
                after.notes.size() > before.notes.size() + 1)
                return "a right click changed other notes";
            break;
        case Expect::Moved:
        case Expect::Removed:
            for (const Note& n : touched) {
                if (kept.count(n)) kept.erase(kept.find(n));
            }
            if (!std::includes(after.notes.begin(), after.notes.end(), kept.begin(), kept.end()))
                return "a note the gesture did not touch changed";
            if (expect == Expect::Moved && after.notes.size() != before.notes.size())
                return "a drag changed the number of notes";
            if (expect == Expect::Removed && after.notes.size() != kept.size())
                return "Cut did not remove exactly the selected notes";
            break;
        case Expect::Rescaled: {
            std::multiset<Note> rescaled;
            for (Note n : before.notes) {
                n.on_tick = to_u64(ratio * static_cast<double>(n.on_tick));
                n.off_tick = to_u64(ratio * static_cast<double>(n.off_tick));
                rescaled.insert(n);
            }
            if (after.notes != rescaled) return "a resolution change did more than rescale the notes";
            break;
        }
        default: break;
        }
        return {};
    }

    Velmora app_;
    HeadlessGui& gui_;
    FakeWindow window_;
    FakeDialog dialog_;
    std::mt19937 rng_;
    uint32_t seed_;
    std::vector<std::string> log_;
    std::vector<std::pair<std::vector<MidiNote>, std::vector<MidiNote>>> done_, undone_;
};

// How many sessions a run makes: VELMORA_SESSIONS in the environment, else
// 10,000 shared by the shards of this test.
int sessions_per_shard(int shards) {
    if (const char* text = std::getenv("VELMORA_SESSIONS")) return std::max(1, std::atoi(text) / shards);
    return 10000 / shards;
}

constexpr int SHARDS = 4;

class GestureSessions : public ::testing::TestWithParam<int> {};

TEST_P(GestureSessions, KeepTheSongWellFormed) {
    const int shard = GetParam();
    const int sessions = sessions_per_shard(SHARDS);
    TestApp reader;
    ASSERT_TRUE(reader.app.import_midi((CORPUS_DIR / "tonejs__bach_846.mid").string()).ok());
    const std::vector<MidiNote> corpus_song = reader.app.notes.to_vector();
    HeadlessGui gui;
    {
        TestApp start;
        FakeWindow window;
        FakeDialog dialog;
        gui.frames(8, start.app, window, dialog); // the start-up scroll, once
    }
    int broken = 0;
    // VELMORA_SESSION_SEED replays one session.
    const char* replay = std::getenv("VELMORA_SESSION_SEED");
    for (int i = 0; i < (replay ? 1 : sessions); ++i) {
        const auto seed = replay ? static_cast<uint32_t>(std::strtoul(replay, nullptr, 10))
                                 : static_cast<uint32_t>(shard * 1000003 + i);
        Session session(gui, seed);
        // Every tenth session edits the real song; the rest a song made from
        // the session's seed, on keys in view.
        std::mt19937 songs(seed ^ 0x5EEDu);
        const std::vector<MidiNote> song = seed % 10 == 0 ? corpus_song : generated_song(songs, 72);
        const std::string fault = session.run(song, 8);
        if (!fault.empty()) {
            ++broken;
            ADD_FAILURE() << fault;
            if (broken >= 3) break;
        }
    }
    EXPECT_EQ(broken, 0);
}

INSTANTIATE_TEST_SUITE_P(Shards, GestureSessions, ::testing::Range(0, SHARDS));

} // namespace
