// Undo and redo. A step is one user action (a right-click note, a whole drag
// from press to release, a cut, an instrument, a resolution, one tempo drag,
// New, Open, a key move): the changes of the event list it made, as the
// list's journal recorded them, and the song's other fields before and
// after. A step therefore costs memory in proportion to what it changed, not
// to the size of the song. The history keeps steps up to a memory budget,
// dropping the oldest first; the newest step is always kept.
//
// New and Open also give the song shown another file, the one Save writes:
// their steps hold the file before and after, so that undo and redo bring
// back the file of the song they bring back. Other steps leave the file as
// it is. Save As gives the song shown a file without a step: the steps of
// New and Open that begin and end the song's stretch of the history take
// the new file over, so that undo and redo past them come back to it. A
// file holds one song, the one saved to it last: the other songs of the
// history that had it lose it, and Save asks for a file for them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "event_list.h"
#include "piano_roll_editor.h"

struct Velmora;

// The song's fields besides its events that a step gives back.
struct SongFields {
    uint32_t tempo = 0;
    uint16_t resolution = 0;
    std::array<uint8_t, 16> track_programs{};
    friend bool operator==(const SongFields&, const SongFields&) = default;
};

// The file of the song shown before and after a step of New or Open; empty
// for none.
struct SongFile {
    std::string before;
    std::string after;
};

struct HistoryStep {
    std::vector<JournalOp> ops;
    SongFields before;
    SongFields after;
    std::optional<SongFile> file; // New and Open only
    int32_t selected_before = -1;
    int32_t selected_after = -1;
    NoteSelection selection_before;
    NoteSelection selection_after;
    size_t bytes = 0;
    // The versions of the song before and after the step (History::version).
    uint64_t version_before = 0;
    uint64_t version_after = 0;
};

class History {
public:
    // What the undo history may hold at most: 256 MiB, room for thousands
    // of edits even in the largest songs, and for a few whole-song steps
    // (New, Open, a resolution change) of them.
    static constexpr size_t BUDGET = size_t{256} << 20;

    History();
    History(History&&) noexcept;
    History& operator=(History&&) noexcept;
    History(const History&) = delete;
    History& operator=(const History&) = delete;
    ~History();

    // Opens a step unless one is open; true when this call opened it.
    bool begin(Velmora& app);
    // The same, for a change that has already been made to the fields in
    // this frame: `before` is how they stood.
    bool begin(Velmora& app, const SongFields& before);
    bool is_open() const { return open_ != nullptr; }
    // The open step gives the song another file (New, Open): it keeps the
    // file the song had before, and the one `app.file_path` holds at commit.
    void gives_file(const Velmora& app);
    // Save or Save As wrote the song shown to the file `path`.
    void saved_as(const std::string& path);
    // Closes the open step; it is kept when it changed the song, and then
    // the steps that were undone can no longer be redone.
    void commit(Velmora& app);

    // Both close an open step first, stop playback as Stop does and give
    // back the song as it was before (after) the step.
    bool undo(Velmora& app);
    bool redo(Velmora& app);
    bool can_undo() const { return !done_.empty(); }
    bool can_redo() const { return !undone_.empty(); }
    size_t undo_steps() const { return done_.size(); }
    size_t redo_steps() const { return undone_.size(); }
    // Memory held by the kept steps.
    size_t bytes() const { return bytes_; }
    // Forgets every step; the song as it stands counts as a version of its
    // own, unlike any that was saved.
    void clear();

    // Whether the song is no longer the one last written or read (New,
    // Open, Save): each kept step makes a new version of the song, and undo
    // and redo go back and forth between versions, so undoing back to the
    // saved song makes it unchanged again. A change made outside any step
    // counts, as does a step still open that has changed something.
    bool changed_since_saved(const Velmora& app) const;
    void mark_saved(const Velmora& app);

private:
    struct Open;
    // Whether the song's events are as the history left them; if something
    // changed them behind its back, its steps no longer apply.
    bool in_step_with(const Velmora& app) const;
    void drop_oldest_over_budget();
    void follow_fields(const SongFields& fields);
    bool replay(Velmora& app, std::deque<HistoryStep>& from, std::deque<HistoryStep>& to, bool backwards);

    std::deque<HistoryStep> done_;
    std::deque<HistoryStep> undone_;
    size_t bytes_ = 0;
    std::unique_ptr<Open> open_;
    uint64_t revision_ = 0;
    bool revision_known_ = false;
    // Versions of the song (see changed_since_saved); the fields are those
    // that the last step, undo, redo or save left.
    uint64_t version_ = 0;
    uint64_t last_version_ = 0;
    uint64_t saved_version_ = 0;
    SongFields fields_;
};

SongFields song_fields(const Velmora& app);

// A step around one command: opens one if none is open and closes it at the
// end of the scope.
class HistoryScope {
public:
    explicit HistoryScope(Velmora& app);
    ~HistoryScope();
    HistoryScope(const HistoryScope&) = delete;
    HistoryScope& operator=(const HistoryScope&) = delete;

private:
    Velmora& app_;
    bool opened_;
};
