// Random sessions through whole headless frames, as a user works: right
// clicks, clicks on notes and on the grid, drags across notes and rows,
// Alt+clicks on other tracks' notes, the keys (Delete, the arrows, Escape,
// undo, redo) and the commands (Resolution, Track, New, Open of real files,
// Save and Save As to files of the session), also while a drag still holds
// its note. After every frame the song must be well-formed: its ticks never
// decrease, every note the program wrote has exactly one end (notes that
// nothing ends or that end twice come only from the files opened), and the
// note index answers as a rebuild from scratch. After every gesture or
// command the notes it did not touch must be as they were, and every change
// must be in the undo history: undo back to the start gives the start song,
// redo to the end gives the song again. A Save without a dialog must write
// the song shown to a file that holds the same song or an earlier version
// of it. A failing session prints its seed and every step, so it can be
// replayed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "commands.h"
#include "convert.h"
#include "drawfns.h"
#include "editing.h"
#include "files.h"
#include "headless.h"
#include "piano_roll_editor.h"
#include "probe.h"
#include "resolution.h"
#include "test_app.h"
#include "velmora_files.h"

namespace fs = std::filesystem;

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

// The real files a session opens: notes that end twice, notes that nothing
// ends and ends of no note among them (the concerto, the passepied, beat,
// the SMPTE file), and the concerto, the largest, only now and then.
const char* const OPENED_FILES[] = {
    "tonejs__passepied.mid",          "tonejs__bach_846.mid",       "tonejs__beat.mid",
    "jazzsoft__test-c-major-scale.mid", "jazzsoft__test-multichannel-chords-1.mid",
    "jazzsoft__test-2-tracks-type-1.mid", "openjdk__MidiSMPTE.mid",    "mido__single_message_no_eot.mid",
};
constexpr const char* CONCERTO = "tonejs__concerto_for_orchestra_1.mid";

// A multiset inclusion that names what is too many.
template <class T>
std::string more_than_allowed(const std::multiset<T>& got, const std::map<T, size_t>& allowed, const char* what) {
    for (auto it = got.begin(); it != got.end(); it = got.upper_bound(*it)) {
        const auto found = allowed.find(*it);
        const size_t may = found == allowed.end() ? 0 : found->second;
        if (got.count(*it) > may) {
            const auto& [channel, key, kind, velocity, track] = *it;
            return std::string(what) + " that no file brought: channel " + std::to_string(channel) + " key " +
                   std::to_string(key) + " kind " + std::to_string(static_cast<int>(kind)) + " velocity " +
                   std::to_string(velocity) + " track " + std::to_string(track);
        }
    }
    return {};
}

// The song with its tempo, resolution and programs, as one number: two
// versions of a song that differ in anything differ here.
uint64_t song_hash(const Velmora& app) {
    uint64_t h = 1469598103934665603u;
    const auto mix = [&h](uint64_t v) {
        h ^= v;
        h *= 1099511628211u;
    };
    for (const MidiNote& e : app.notes) {
        mix(e.tick);
        mix(e.file_track);
        mix(uint64_t{e.key} | uint64_t{e.velocity} << 8 | uint64_t{e.channel} << 16 | uint64_t{e.program} << 24 |
            uint64_t(e.kind) << 32);
    }
    mix(app.tempo);
    mix(app.resolution);
    for (uint8_t p : app.track_programs) mix(p);
    return h;
}

std::vector<uint8_t> exported(const Velmora& app) {
    auto bytes = export_midi_bytes(app);
    return bytes.ok() ? bytes.value() : std::vector<uint8_t>{};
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

    // Runs `count` steps; the first fault stops the session with a message
    // that reproduces it.
    std::string run(const std::vector<MidiNote>& song, int count, ImVec2 scroll) {
        app_.notes = song;
        app_.history.clear();
        // The view as the start-up scroll left it, whatever the last
        // session did.
        scroll_canvas_to_x(scroll.x);
        scroll_canvas_to_y(scroll.y);
        gui_.frames(2, app_, window_, dialog_);
        app_.view.other_tracks = random(0, 1) == 1;
        const LanePairing start = pair_by_lane(app_.notes);
        if (!start.fault.empty()) return "the starting song is not well-formed: " + start.fault;
        allow(start);
        start_bytes_ = exported(app_);
        docs_now_ = {next_doc_++};
        seen_[song_hash(app_)].insert(docs_now_.begin(), docs_now_.end());
        for (int s = 0; s < count && fault_.empty(); ++s) {
            const std::string fault = step();
            if (fault_.empty() && !fault.empty()) fault_ = fault;
        }
        if (fault_.empty()) return {};
        std::ostringstream out;
        out << "session seed " << seed_ << " (replay: VELMORA_SESSION_SEED=" << seed_ << ") broke in step "
            << log_.size() << ": " << fault_ << "\nsteps:\n";
        for (const std::string& line : log_) out << "  " << line << '\n';
        return out.str();
    }

private:
    int random(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
    uint8_t channel() const { return static_cast<uint8_t>(app_.track & 15); }

    // Extra ends and unended notes apart from their keys: a moved note
    // takes all its ends, or the lack of one, to its new key.
    static std::multiset<EventIdentity> any_key(const std::multiset<EventIdentity>& ends) {
        std::multiset<EventIdentity> out;
        for (EventIdentity e : ends) {
            std::get<1>(e) = 0;
            out.insert(e);
        }
        return out;
    }

    // What the files opened in the session allow: of every kind of unended
    // note and extra end, as many as one of them held.
    void allow(const LanePairing& song) {
        std::map<EventIdentity, size_t> unended, extra;
        for (const EventIdentity& e : any_key(song.unended)) ++unended[e];
        for (const EventIdentity& e : any_key(song.extra_ends)) ++extra[e];
        for (const auto& [e, n] : unended) allowed_unended_[e] = std::max(allowed_unended_[e], n);
        for (const auto& [e, n] : extra) allowed_extra_[e] = std::max(allowed_extra_[e], n);
    }

    // What a frame may do to the song shown: make a version of it, take it
    // back or forth in the history, or begin another song (New, Open).
    enum class Shown { Version, FromHistory, NewSong };

    // One frame, and the checks after it.
    void frame(Shown shown = Shown::Version) {
        gui_.frame(app_, window_, dialog_);
        if (!fault_.empty()) return;
        ++frames_;
        const std::string fault = check_frame(shown);
        if (!fault.empty()) fault_ = "frame " + std::to_string(frames_) + ": " + fault;
    }

    std::string check_frame(Shown shown) {
        if (!app_.message.empty()) return "a failure was reported: " + app_.message;
        const LanePairing now = pair_by_lane(app_.notes, false);
        if (!now.fault.empty()) return now.fault;
        // What a file opened in this frame brought is allowed once the
        // frame is over (Open).
        if (shown == Shown::NewSong) return {};
        if (std::string f = more_than_allowed(any_key(now.unended), allowed_unended_, "a note that nothing ends"); !f.empty())
            return f;
        if (std::string f = more_than_allowed(any_key(now.extra_ends), allowed_extra_, "a second end"); !f.empty())
            return f;
        if (indexed_note_list(app_, app_.track) != app_.note_list(app_.track))
            return "the note index differs from a rebuild on track " + std::to_string(app_.track + 1);
        // Which songs the one shown may belong to: after undo or redo, those
        // that had it; otherwise it is a version of the one before. A new
        // song is entered by the command that began it (new_doc).
        std::set<int>& docs = seen_[song_hash(app_)];
        if (shown == Shown::FromHistory) {
            if (docs.empty()) return "undo or redo gave a song that was never shown";
            docs_now_ = docs;
        } else {
            docs.insert(docs_now_.begin(), docs_now_.end());
        }
        return {};
    }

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
    // A key with modifiers, pressed for one frame; then let go, in the
    // next frame.
    void key_down(int which, bool ctrl = false, bool shift = false, Shown shown = Shown::Version) {
        ImGuiIO& io = ImGui::GetIO();
        io.KeyCtrl = ctrl;
        io.KeyShift = shift;
        io.KeysDown[which] = true;
        frame(shown);
        io.KeysDown[which] = false;
        io.KeyCtrl = false;
        io.KeyShift = false;
    }
    void key(int which, bool ctrl = false, bool shift = false, Shown shown = Shown::Version) {
        key_down(which, ctrl, shift, shown);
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

    // A point on a random note of a channel in view (its start or end
    // half), or anywhere in view.
    std::pair<float, int> somewhere(uint8_t on_channel) {
        const auto [low, high] = visible_keys();
        std::vector<IndexedNote> candidates;
        const float left = -canvas_origin().x + 150.0f;
        // The bindings are captured by value: clang 14 (clang-tidy) cannot
        // capture a structured binding by reference.
        app_.notes.index().visit_visible(on_channel, to_u32(left), to_u32(left + 840.0f),
                                         [&, low = low, high = high](size_t, const IndexedNote& n) {
                                             if (n.key >= low && n.key <= high && n.end > n.start + 2)
                                                 candidates.push_back(n);
                                         });
        const float shift = -canvas_origin().x;
        if (!candidates.empty() && random(0, 3) > 0) {
            const IndexedNote& n = candidates[static_cast<size_t>(random(0, static_cast<int>(candidates.size()) - 1))];
            const float x = static_cast<float>(random(static_cast<int>(n.start) + 1, static_cast<int>(n.end) - 1));
            return {std::clamp(x, shift + 160.0f, shift + 990.0f), n.key};
        }
        return {shift + static_cast<float>(random(160, 990)), random(low, high)};
    }
    std::pair<float, int> somewhere() { return somewhere(channel()); }

    // A note of the current track with every event it has.
    std::optional<LaneNote> lane_note(const IndexedNote& n) {
        const MidiNote* on = app_.notes.find(n.on);
        if (!on) return std::nullopt;
        LaneNote note{on->channel, on->key, on->tick, on->velocity, on->file_track, {}};
        const std::vector<OrderKey> events = app_.notes.index().events_of(channel(), n.key, n.on);
        for (size_t i = 1; i < events.size(); ++i) {
            const MidiNote* end = app_.notes.find(events[i]);
            if (!end) return std::nullopt;
            note.ends.push_back({end->tick, end->kind, end->velocity, end->file_track});
        }
        return note;
    }

    // Every note of the current track, as Quantize takes them with nothing
    // selected.
    std::vector<LaneNote> all_notes() {
        std::vector<LaneNote> notes;
        app_.notes.index().for_each(channel(), [&](size_t, const IndexedNote& n) {
            if (const std::optional<LaneNote> note = lane_note(n)) notes.push_back(*note);
        });
        return notes;
    }

    // The selected notes (a rectangle may have picked several), each with
    // every event it has: what a drag, an arrow or Delete acts on.
    std::vector<LaneNote> selected_notes() {
        std::vector<LaneNote> notes;
        for (const NoteId id : selected_ids(app_)) {
            const std::optional<IndexedNote> n = app_.notes.index().find(channel(), id);
            if (!n) continue;
            if (const std::optional<LaneNote> note = lane_note(*n)) notes.push_back(*note);
        }
        return notes;
    }

    // A file of the session to open or to save onto: a real song copied
    // in (the concerto now and then), or one saved before.
    std::string some_file(bool for_saving) {
        std::vector<std::string> saved;
        for (const auto& entry : fs::directory_iterator(dir_.path)) saved.push_back(entry.path().string());
        std::sort(saved.begin(), saved.end());
        if (for_saving && (saved.empty() || random(0, 2) > 0))
            return (dir_ / ("saved" + std::to_string(saved.size()) + ".mid")).string();
        if (!saved.empty() && random(0, 2) == 0)
            return saved[static_cast<size_t>(random(0, static_cast<int>(saved.size()) - 1))];
        const int which = random(0, static_cast<int>(std::size(OPENED_FILES)) - 1);
        const std::string name = random(0, 24) == 0 ? CONCERTO : OPENED_FILES[which];
        const fs::path copy = dir_ / name;
        if (!fs::exists(copy)) {
            fs::copy_file(CORPUS_DIR / name, copy);
            fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write);
        }
        return copy.string();
    }

    // The session's files as they are now.
    std::map<std::string, std::vector<uint8_t>> files_now() const {
        std::map<std::string, std::vector<uint8_t>> files;
        for (const auto& entry : fs::directory_iterator(dir_.path))
            files[entry.path().string()] = read_file(entry.path());
        return files;
    }

    // The commands: what each is, and a check of what it did where one
    // applies.
    enum class Command {
        Undo,
        Redo,
        Delete,
        Arrow,
        Escape,
        Resolution,
        Track,
        New,
        Open,
        Save,
        SaveAs,
        SelectAll,
        Copy,
        Paste,
        Duplicate,
        Quantize,
        Count
    };

    std::string command(Command c) {
        switch (c) {
        case Command::Undo:
            key(window_.key_code('Z'), true, false, Shown::FromHistory);
            return "Ctrl+Z";
        case Command::Redo:
            if (random(0, 1) == 0) {
                key(window_.key_code('Y'), true, false, Shown::FromHistory);
                return "Ctrl+Y";
            }
            key(window_.key_code('Z'), true, true, Shown::FromHistory);
            return "Ctrl+Shift+Z";
        case Command::Delete:
            key(ImGui::GetKeyIndex(ImGuiKey_Delete));
            return "Delete";
        case Command::Arrow: {
            static constexpr ImGuiKey_ arrows[] = {ImGuiKey_UpArrow, ImGuiKey_DownArrow, ImGuiKey_LeftArrow,
                                                   ImGuiKey_RightArrow};
            static constexpr const char* names[] = {"Up", "Down", "Left", "Right"};
            const int which = random(0, 3);
            const bool shift = which < 2 && random(0, 3) == 0;
            key(ImGui::GetKeyIndex(arrows[which]), false, shift);
            return std::string(shift ? "Shift+" : "") + names[which];
        }
        case Command::Escape:
            key(ImGui::GetKeyIndex(ImGuiKey_Escape));
            return "Escape";
        case Command::SelectAll:
            key(window_.key_code('A'), true);
            return "Ctrl+A";
        case Command::Copy:
            key(window_.key_code('C'), true);
            return "Ctrl+C";
        case Command::Paste:
            key(window_.key_code('V'), true);
            return "Ctrl+V";
        case Command::Duplicate:
            key(window_.key_code('D'), true);
            return "Ctrl+D";
        case Command::Quantize:
            key(window_.key_code('Q'));
            return "Q";
        case Command::Resolution: {
            const uint16_t r = RESOLUTION_CHOICES[static_cast<size_t>(random(0, 5))];
            choose_resolution(app_, r);
            frame();
            return "Resolution " + std::to_string(r);
        }
        case Command::Track: {
            const uint64_t track = app_.track == 0 ? 1 : random(0, 3) == 0 ? 2 : 0;
            choose_track(app_, track);
            frame();
            return "Track " + std::to_string(track + 1);
        }
        case Command::New:
            key_down(window_.key_code('N'), true, false, Shown::NewSong);
            new_doc();
            frame();
            return "Ctrl+N";
        case Command::Open: {
            if (random(0, 5) == 0) {
                key(window_.key_code('O'), true); // cancelled
                return "Ctrl+O, cancelled";
            }
            const std::string path = some_file(false);
            dialog_.answers.push_back({PathChoice::Outcome::Chosen, path});
            key_down(window_.key_code('O'), true, false, Shown::NewSong);
            if (app_.message.empty()) {
                // What the file brought is allowed from its first frame on.
                allow(pair_by_lane(app_.notes, false));
                new_doc();
                file_docs_[path].insert(docs_now_.begin(), docs_now_.end());
                if (std::string f = check_frame(Shown::Version); !f.empty() && fault_.empty()) fault_ = f;
            }
            frame();
            return "Ctrl+O " + fs::path(path).filename().string();
        }
        case Command::Save:
        case Command::SaveAs: {
            const bool as = c == Command::SaveAs;
            const std::string path = some_file(true);
            const bool cancel = random(0, 5) == 0;
            dialog_.answers.push_back({cancel ? PathChoice::Outcome::Cancelled : PathChoice::Outcome::Chosen, path});
            const size_t asked = dialog_.asked.size();
            const auto before = files_now();
            key(window_.key_code('S'), true, as);
            dialog_.answers.clear();
            const bool chose = dialog_.asked.size() > asked;
            std::string what = std::string(as ? "Ctrl+Shift+S" : "Ctrl+S") +
                               (chose ? cancel ? ", cancelled" : " as " + fs::path(path).filename().string() : "");
            if (std::string f = check_save(before, chose); !f.empty()) fault_ = what + ": " + f;
            return what;
        }
        case Command::Count: break;
        }
        return {};
    }

    // New and a successful Open begin another song.
    void new_doc() {
        docs_now_ = {next_doc_++};
        seen_[song_hash(app_)].insert(docs_now_.begin(), docs_now_.end());
    }

    // The file a save wrote holds the song shown; one written without a
    // dialog held this song, or an earlier version of it, before.
    std::string check_save(const std::map<std::string, std::vector<uint8_t>>& before, bool chose) {
        const auto after = files_now();
        std::vector<std::string> written;
        for (const auto& [path, bytes] : after) {
            const auto old = before.find(path);
            if (old == before.end() || old->second != bytes) written.push_back(path);
        }
        if (written.size() > 1) return "more than one file was written";
        if (written.empty()) return {}; // nothing changed on disk, nothing can be lost
        const std::string& path = written.front();
        if (after.at(path) != exported(app_)) return "the file written does not hold the song shown";
        if (!chose) {
            const auto docs = file_docs_.find(path);
            if (docs == file_docs_.end()) return "a file nobody chose was written: " + path;
            const bool shared = std::any_of(docs->second.begin(), docs->second.end(),
                                            [this](int d) { return docs_now_.count(d) > 0; });
            if (!shared) return "another song's file was written over: " + path;
        }
        file_docs_[path] = docs_now_;
        return {};
    }

    // A press on a note or the grid, moved along a path, with a command in
    // the middle where one is given, and let go.
    // With Shift, a press on a note picks it too and the drag moves every
    // selected note whole.
    void drag(float x, int key_row, const std::vector<std::pair<float, int>>& path, bool shift,
              std::optional<Command> during, size_t command_at, std::vector<LaneNote>& held, std::string& what) {
        point_at(x, row_middle(key_row));
        frame();
        ImGui::GetIO().KeyShift = shift;
        gui_.press(0);
        frame();
        held = gesture_active(app_) ? selected_notes() : std::vector<LaneNote>{};
        for (size_t i = 0; i < path.size() && fault_.empty(); ++i) {
            if (during && i == command_at) what += ", then " + command(*during) + " while held, then";
            point_at(path[i].first, row_middle(path[i].second));
            frame();
        }
        gui_.release(0);
        frame();
        ImGui::GetIO().KeyShift = false;
    }

    // Undo to the start and redo to the end, with nothing held: every
    // change is in the history. Each step gives a song the session showed,
    // the first one the start song; and undo from the end comes back to
    // the song shown, and to its file.
    std::string walk_the_history() {
        const std::vector<uint8_t> now = exported(app_);
        const std::string file = app_.file_path;
        const size_t undone = app_.history.redo_steps();
        const auto shown = [this] { return seen_.count(song_hash(app_)) > 0; };
        while (app_.history.can_undo()) {
            (void)app_.history.undo(app_);
            if (!shown()) return "undo gave a song that was never shown";
        }
        if (exported(app_) != start_bytes_) return "undo back to the start does not give the start song";
        while (app_.history.can_redo()) {
            (void)app_.history.redo(app_);
            if (!shown()) return "redo gave a song that was never shown";
        }
        for (size_t i = 0; i < undone; ++i) (void)app_.history.undo(app_);
        if (exported(app_) != now) return "undo from the end does not come back to the song shown";
        if (app_.file_path != file) return "undo and redo changed the song's file";
        return {};
    }

    // One random step and the checks after it.
    std::string step() {
        const LanePairing before = pair_by_lane(app_.notes);
        std::ostringstream what;
        std::vector<LaneNote> touched;
        enum class Expect { Any, Same, Added, Grown, Moved, Removed, Rescaled } expect = Expect::Same;

        switch (random(0, 24)) {
        case 0:
        case 1:
        case 2: {
            const auto [x, key_row] = somewhere();
            what << "right click at x " << x << " on key " << key_row;
            click(1, x, key_row);
            expect = Expect::Added;
            break;
        }
        case 3: {
            const auto [x, key_row] = somewhere();
            const bool shift = random(0, 2) == 0;
            what << (shift ? "Shift+click" : "click") << " at x " << x << " on key " << key_row;
            ImGui::GetIO().KeyShift = shift;
            click(0, x, key_row);
            ImGui::GetIO().KeyShift = false;
            break;
        }
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
        case 9: {
            // Sideways, up and down or both, across other notes and rows;
            // half of them with a command while the button is held.
            const auto [x, key_row] = somewhere();
            std::vector<std::pair<float, int>> path;
            float px = x;
            int pkey = key_row;
            const int kind = random(0, 2);
            const auto [low, high] = visible_keys();
            const float shift = -canvas_origin().x;
            for (int i = random(1, 5); i > 0; --i) {
                if (kind != 1) px = std::clamp(px + static_cast<float>(random(-60, 60)), shift + 100.0f, shift + 995.0f);
                if (kind != 0) pkey = std::clamp(pkey + random(-2, 2), low, high);
                path.emplace_back(px, pkey);
            }
            std::optional<Command> during;
            if (random(0, 1) == 0) during = static_cast<Command>(random(0, static_cast<int>(Command::Count) - 1));
            const size_t at = static_cast<size_t>(random(0, static_cast<int>(path.size()) - 1));
            const bool with_shift = random(0, 3) == 0;
            what << (with_shift ? "Shift+drag" : "drag") << " from x " << x << " key " << key_row;
            std::string through;
            for (size_t i = 0; i < path.size(); ++i) {
                if (during && i == at) through += " |";
                through += " (" + std::to_string(path[i].first) + ", " + std::to_string(path[i].second) + ")";
            }
            std::string command_text;
            drag(x, key_row, path, with_shift, during, at, touched, command_text);
            what << " through" << through << command_text;
            expect = during ? Expect::Any : !touched.empty() ? Expect::Moved : Expect::Same;
            break;
        }
        case 10: {
            // Alt+click on a note of another track shown behind.
            const uint8_t other = channel() == 0 ? 1 : 0;
            const auto [x, key_row] = somewhere(other);
            what << "Alt+click at x " << x << " on key " << key_row;
            ImGui::GetIO().KeyAlt = true;
            click(0, x, key_row);
            ImGui::GetIO().KeyAlt = false;
            break;
        }
        case 11:
            touched = selected_notes();
            what << command(Command::Delete) << " (selected " << app_.selected_note << ")";
            expect = Expect::Removed;
            break;
        case 12:
            touched = selected_notes();
            what << command(Command::Arrow) << " (selected " << app_.selected_note << ")";
            expect = Expect::Moved;
            break;
        case 13:
        case 14:
            what << command(Command::Undo);
            expect = Expect::Any;
            break;
        case 15:
            what << command(Command::Redo);
            expect = Expect::Any;
            break;
        case 16:
            what << command(Command::Resolution);
            expect = Expect::Rescaled;
            break;
        case 17: {
            const int which = random(0, 5);
            const Command c = which == 0   ? Command::Escape
                              : which == 1 ? Command::Track
                              : which == 2 ? Command::New
                              : which == 3 ? Command::Open
                              : which == 4 ? Command::Save
                                           : Command::SaveAs;
            what << command(c);
            expect = c == Command::Escape || c == Command::Track || c == Command::Save || c == Command::SaveAs
                         ? Expect::Same
                         : Expect::Any;
            break;
        }
        case 21:
            what << command(random(0, 1) == 0 ? Command::SelectAll : Command::Copy);
            break;
        case 22:
        case 23: {
            // A paste or a duplicate adds copies of notes and changes no other.
            const Command c = random(0, 1) == 0 ? Command::Paste : Command::Duplicate;
            what << command(c);
            expect = Expect::Grown;
            break;
        }
        case 24:
            touched = selected_ids(app_).empty() ? all_notes() : selected_notes();
            what << command(Command::Quantize);
            expect = Expect::Moved;
            break;
        default: {
            const bool as = random(0, 2) == 0;
            what << command(as ? Command::SaveAs : Command::Save);
            break;
        }
        }
        log_.push_back(what.str());
        if (!fault_.empty()) return fault_;

        const LanePairing after = pair_by_lane(app_.notes);
        std::multiset<LaneNote> kept = before.notes;
        switch (expect) {
        case Expect::Any: break;
        case Expect::Same:
            if (after.notes != before.notes) return "notes changed";
            break;
        case Expect::Added:
            if (!std::includes(after.notes.begin(), after.notes.end(), kept.begin(), kept.end()) ||
                after.notes.size() > before.notes.size() + 1)
                return "a right click changed other notes";
            break;
        case Expect::Grown:
            if (!std::includes(after.notes.begin(), after.notes.end(), before.notes.begin(), before.notes.end()))
                return "a paste or a duplicate changed notes that were there";
            break;
        case Expect::Moved:
        case Expect::Removed:
            for (const LaneNote& note : touched) {
                const auto found = kept.find(note);
                if (found == kept.end()) return "a note held is not among the notes";
                kept.erase(found);
            }
            if (!std::includes(after.notes.begin(), after.notes.end(), kept.begin(), kept.end()))
                return "a note the step did not touch changed";
            if (expect == Expect::Moved && after.notes.size() != before.notes.size())
                return "a move changed the number of notes";
            if (expect == Expect::Removed && after.notes.size() != kept.size())
                return "Cut did not remove exactly the selected notes";
            break;
        case Expect::Rescaled: {
            // The notes keep their ends, of their kinds, in their order.
            const auto untimed = [](const std::multiset<LaneNote>& notes) {
                std::multiset<LaneNote> out;
                for (LaneNote n : notes) {
                    n.on_tick = 0;
                    for (NoteEnd& e : n.ends) e.tick = 0;
                    out.insert(n);
                }
                return out;
            };
            if (untimed(after.notes) != untimed(before.notes)) return "a resolution change did more than rescale";
            break;
        }
        }
        return walk_the_history();
    }

    TempDir dir_;
    Velmora app_;
    HeadlessGui& gui_;
    FakeWindow window_;
    FakeDialog dialog_;
    std::mt19937 rng_;
    uint32_t seed_;
    std::vector<std::string> log_;
    std::string fault_;
    int frames_ = 0;
    std::vector<uint8_t> start_bytes_;
    std::map<EventIdentity, size_t> allowed_unended_, allowed_extra_;
    // The songs of the session (New and Open begin one): which the song
    // shown may be a version of, which each version shown belongs to, and
    // which each file of the session holds a version of (the song last
    // written to it, and those opened from it since).
    int next_doc_ = 0;
    std::set<int> docs_now_;
    std::map<uint64_t, std::set<int>> seen_;
    std::map<std::string, std::set<int>> file_docs_;
};

// How many sessions a run makes: VELMORA_SESSIONS in the environment, else
// 2,000 shared by the shards of this test.
int sessions_per_shard(int shards) {
    if (const char* text = std::getenv("VELMORA_SESSIONS")) return std::max(1, std::atoi(text) / shards);
    return 2000 / shards;
}

constexpr int SHARDS = 4;

class GestureSessions : public ::testing::TestWithParam<int> {};

TEST_P(GestureSessions, KeepTheSongAndItsHistory) {
    const int shard = GetParam();
    const int sessions = sessions_per_shard(SHARDS);
    TestApp reader;
    ASSERT_TRUE(reader.app.import_midi((CORPUS_DIR / "tonejs__bach_846.mid").string()).ok());
    const std::vector<MidiNote> corpus_song = reader.app.notes.to_vector();
    HeadlessGui gui;
    ImVec2 scroll;
    {
        TestApp start;
        FakeWindow window;
        FakeDialog dialog;
        gui.frames(8, start.app, window, dialog); // the start-up scroll, once
        scroll = canvas_scroll();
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
        const std::string fault = session.run(song, 12, scroll);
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
