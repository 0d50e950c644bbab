// Undo and redo of the user's actions.
#include "history.h"

#include "declare.h"
#include "playback.h"

struct History::Open {
    EditJournal journal;
    SongFields before;
    int32_t selected = -1;
    std::optional<std::string> file_before; // New and Open only
    NoteSelection selection;
};

History::History() = default;
History::History(History&&) noexcept = default;
History& History::operator=(History&&) noexcept = default;
History::~History() = default;

SongFields song_fields(const Velmora& app) { return {app.tempo, app.resolution, app.track_programs}; }

namespace {

void set_song_fields(Velmora& app, const SongFields& fields) {
    app.tempo = fields.tempo;
    app.resolution = fields.resolution;
    app.track_programs = fields.track_programs;
}

void apply_backwards(EventList& notes, const std::vector<JournalOp>& ops) {
    for (auto op = ops.rbegin(); op != ops.rend(); ++op) {
        switch (op->kind) {
        case JournalOp::Kind::Insert: notes.erase_key(op->entry.key()); break;
        case JournalOp::Kind::Erase: notes.restore(op->entry); break;
        case JournalOp::Kind::Replace: notes.swap_with(*op->other); break;
        }
    }
}

void apply_forwards(EventList& notes, const std::vector<JournalOp>& ops) {
    for (const JournalOp& op : ops) {
        switch (op.kind) {
        case JournalOp::Kind::Insert: notes.restore(op.entry); break;
        case JournalOp::Kind::Erase: notes.erase_key(op.entry.key()); break;
        case JournalOp::Kind::Replace: notes.swap_with(*op.other); break;
        }
    }
}

// What a step holds: its changes, whole-song snapshots in full.
size_t step_bytes(const HistoryStep& step) {
    size_t bytes = sizeof(HistoryStep);
    for (const JournalOp& op : step.ops) bytes += op.bytes();
    if (step.file) bytes += step.file->before.size() + step.file->after.size();
    bytes += (step.selection_before.ids.size() + step.selection_after.ids.size()) * sizeof(NoteId);
    return bytes;
}

} // namespace

bool History::in_step_with(const Velmora& app) const {
    return !revision_known_ || app.notes.revision() == revision_;
}

bool History::begin(Velmora& app) { return begin(app, song_fields(app)); }

bool History::begin(Velmora& app, const SongFields& before) {
    if (open_) return false;
    if (!in_step_with(app)) clear();
    follow_fields(before);
    open_ = std::make_unique<Open>();
    open_->before = before;
    open_->selected = app.selected_note;
    open_->selection = app.editor.selection;
    app.notes.set_journal(&open_->journal);
    return true;
}

void History::gives_file(const Velmora& app) {
    if (open_ && !open_->file_before) open_->file_before = app.file_path;
}

void History::saved_as(const std::string& path) {
    // A file holds one song: the one saved to it last. The other songs of
    // the history that had this file lose it, so that undo does not bring
    // back a song whose Save would write over it.
    const auto lose = [&path](std::deque<HistoryStep>& steps) {
        for (HistoryStep& step : steps) {
            if (!step.file) continue;
            if (step.file->before == path) step.file->before.clear();
            if (step.file->after == path) step.file->after.clear();
        }
    };
    lose(done_);
    lose(undone_);
    // The song shown runs from the newest step that was done giving a file
    // to the next one that was undone: each newer step of done_ and each
    // older one of undone_ lies within that stretch.
    for (auto step = done_.rbegin(); step != done_.rend(); ++step) {
        if (step->file) {
            step->file->after = path;
            break;
        }
    }
    for (auto step = undone_.rbegin(); step != undone_.rend(); ++step) {
        if (step->file) {
            step->file->before = path;
            break;
        }
    }
}

void History::commit(Velmora& app) {
    if (!open_) return;
    app.notes.set_journal(nullptr);
    HistoryStep step;
    step.ops = std::move(open_->journal.ops);
    step.before = open_->before;
    step.after = song_fields(app);
    if (open_->file_before) step.file = SongFile{*open_->file_before, app.file_path};
    step.selected_before = open_->selected;
    step.selected_after = app.selected_note;
    step.selection_before = std::move(open_->selection);
    step.selection_after = app.editor.selection;
    step.bytes = step_bytes(step);
    open_.reset();
    revision_ = app.notes.revision();
    revision_known_ = true;
    fields_ = step.after;
    const bool file_changed = step.file && step.file->before != step.file->after;
    if (step.ops.empty() && step.before == step.after && !file_changed) return; // nothing changed
    step.version_before = version_;
    step.version_after = version_ = ++last_version_;

    for (const HistoryStep& dropped : undone_) bytes_ -= dropped.bytes;
    undone_.clear();
    bytes_ += step.bytes;
    done_.push_back(std::move(step));
    drop_oldest_over_budget();
}

// Takes the newest step of `from` back (undo) or forth (redo) and moves it
// to `to`.
bool History::replay(Velmora& app, std::deque<HistoryStep>& from, std::deque<HistoryStep>& to, bool backwards) {
    commit(app);
    if (!in_step_with(app)) clear();
    if (from.empty()) return false;
    HistoryStep step = std::move(from.back());
    from.pop_back();
    if (backwards) {
        apply_backwards(app.notes, step.ops);
        set_song_fields(app, step.before);
        app.selected_note = step.selected_before;
        if (step.file) app.file_path = step.file->before;
        app.editor.selection = step.selection_before;
        version_ = step.version_before;
    } else {
        apply_forwards(app.notes, step.ops);
        set_song_fields(app, step.after);
        app.selected_note = step.selected_after;
        if (step.file) app.file_path = step.file->after;
        app.editor.selection = step.selection_after;
        version_ = step.version_after;
    }
    fields_ = song_fields(app);
    stop_playback(app);
    // A whole-song snapshot now holds the other version of the song, which
    // may be larger or smaller.
    bytes_ -= step.bytes;
    step.bytes = step_bytes(step);
    bytes_ += step.bytes;
    to.push_back(std::move(step));
    revision_ = app.notes.revision();
    revision_known_ = true;
    drop_oldest_over_budget();
    return true;
}

bool History::undo(Velmora& app) { return replay(app, done_, undone_, true); }
bool History::redo(Velmora& app) { return replay(app, undone_, done_, false); }

void History::clear() {
    done_.clear();
    undone_.clear();
    bytes_ = 0;
    revision_known_ = false;
    version_ = ++last_version_;
}

bool History::changed_since_saved(const Velmora& app) const {
    if (open_ && (!open_->journal.ops.empty() || song_fields(app) != open_->before)) return true;
    if (!in_step_with(app) || song_fields(app) != fields_) return true;
    return version_ != saved_version_;
}

void History::mark_saved(const Velmora& app) {
    if (open_) {
        // A gesture in progress goes on changing the song: what was saved
        // is not a version the steps know.
        saved_version_ = ++last_version_;
        return;
    }
    if (!in_step_with(app)) clear();
    follow_fields(song_fields(app));
    revision_ = app.notes.revision();
    revision_known_ = true;
    saved_version_ = version_;
}

void History::follow_fields(const SongFields& fields) {
    if (fields == fields_) return;
    // Changed outside any step since the history last saw them: a version
    // of its own.
    version_ = ++last_version_;
    fields_ = fields;
}

void History::drop_oldest_over_budget() {
    while (bytes_ > BUDGET && done_.size() + undone_.size() > 1) {
        std::deque<HistoryStep>& from = done_.size() > 1 || undone_.empty() ? done_ : undone_;
        bytes_ -= from.front().bytes;
        from.pop_front();
    }
}

HistoryScope::HistoryScope(Velmora& app) : app_(app), opened_(app.history.begin(app)) {}

HistoryScope::~HistoryScope() {
    if (opened_) app_.history.commit(app_);
}
