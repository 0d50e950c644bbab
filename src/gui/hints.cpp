// The Track menu's summaries and the hint over an empty track.
#include "hints.h"

#include <imgui.h>

#include <algorithm>
#include <vector>

#include "canvas_units.h"
#include "instruments.h"

namespace {

// Channels 0 to 15, the same range that masking with 15 keeps elsewhere in this file.
constexpr uint8_t TRACKS = 16;
// Where the hint stands: this far inside the grid's visible top-left corner.
constexpr float HINT_INSET = 12.0f;
// Space between the hint's box and its text on every side, so the box is the text's size plus
// twice this in each direction.
constexpr float HINT_PADDING = 8.0f;
// The widest the text may wrap to, however much room the grid leaves.
constexpr float HINT_WIDEST = 520.0f;

// Zero reads "no notes", one "1 note", twelve "12 notes".
std::string notes_text(size_t count) {
    if (count == 0) return "no notes";
    return std::to_string(count) + (count == 1 ? " note" : " notes");
}

} // namespace

std::string track_summary(const Velmora& app, uint8_t channel) {
    // Masking keeps the program lookup within the 16 tracks' programs.
    const std::string instrument(INSTRUMENT_NAMES[app.track_programs[channel & 15u]]);
    return instrument + ", " + notes_text(app.notes.index().count(channel));
}

std::optional<std::string> empty_track_hint_text(const Velmora& app) {
    const auto current = static_cast<uint8_t>(app.track & 15u);
    const NoteIndex& index = app.notes.index();
    if (index.count(current) > 0) return std::nullopt;
    // One-based track numbers, in channel order, as the user sees them in the Track menu.
    std::vector<int> with_notes;
    for (uint8_t channel = 0; channel < TRACKS; ++channel)
        if (index.count(channel) > 0) with_notes.push_back(channel + 1);
    if (with_notes.empty()) return std::nullopt;

    std::string text = "Track " + std::to_string(current + 1) + " has no notes. The song's notes are on ";
    if (with_notes.size() == 1) {
        text += "track " + std::to_string(with_notes.front()) + ": choose it in the Track menu.";
        return text;
    }
    text += "tracks ";
    for (size_t i = 0; i < with_notes.size(); ++i) {
        // The last number is joined by " and ", the others by ", ": tracks 2, 5 and 9 become "2, 5
        // and 9", while 2 and 5 alone become "2 and 5".
        if (i > 0) text += i + 1 == with_notes.size() ? " and " : ", ";
        text += std::to_string(with_notes[i]);
    }
    text += ": choose one in the Track menu.";
    return text;
}

void empty_track_hint(const Velmora& app) {
    const std::optional<std::string> text = empty_track_hint_text(app);
    if (!text) return;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 clip_min = draw->GetClipRectMin();
    const ImVec2 clip_max = draw->GetClipRectMax();
    // Right of the keyboard, which stays at the window's left edge.
    const ImVec2 corner(clip_min.x + KEYBOARD_WIDTH + HINT_INSET, clip_min.y + HINT_INSET);
    // Width left for the text once the right inset and both paddings are taken off; no more than
    // one font size draws no hint at all.
    const float room = clip_max.x - corner.x - HINT_INSET - 2.0f * HINT_PADDING;
    if (room <= ImGui::GetFontSize()) return;
    const float wrap = std::min(HINT_WIDEST, room);
    const ImVec2 size = ImGui::CalcTextSize(text->c_str(), nullptr, false, wrap);
    const ImVec2 far(corner.x + size.x + 2.0f * HINT_PADDING, corner.y + size.y + 2.0f * HINT_PADDING);
    draw->AddRectFilled(corner, far, IM_COL32(255, 255, 240, 235), 4.0f);
    draw->AddRect(corner, far, IM_COL32(150, 150, 150, 255), 4.0f);
    draw->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(corner.x + HINT_PADDING, corner.y + HINT_PADDING),
                  IM_COL32(40, 40, 40, 255), text->c_str(), nullptr, wrap);
}
