// Feeding queued input to ImGui one button or key change per frame.
#include "input_queue.h"

namespace {

// Sets a button's or key's state; true when that changed it. Codes the
// window reports beyond what ImGui keeps are passed over.
template <size_t N>
bool set_down(std::array<bool, N>& states, int code, bool down) {
    if (code < 0 || static_cast<size_t>(code) >= N) return false;
    bool& state = states[static_cast<size_t>(code)];
    const bool changed = state != down;
    state = down;
    return changed;
}

} // namespace

bool InputQueue::feed(ImGuiIO& io) {
    while (!events_.empty()) {
        const InputEvent event = events_.front();
        events_.pop_front();
        bool changed = false;
        switch (event.kind) {
        case InputEvent::Kind::Leave:
            position_ = ImVec2(-FLT_MAX, -FLT_MAX);
            break;
        case InputEvent::Kind::Move:
            position_ = event.position;
            break;
        case InputEvent::Kind::Button:
            position_ = event.position;
            changed = set_down(buttons_, event.button, event.down);
            break;
        case InputEvent::Kind::Key:
            changed = set_down(keys_, event.button, event.down);
            ctrl_ = event.ctrl;
            shift_ = event.shift;
            alt_ = event.alt;
            super_ = event.super;
            break;
        }
        if (changed) break; // the rest waits for the next frame
    }
    io.MousePos = position_;
    for (size_t b = 0; b < buttons_.size(); ++b) io.MouseDown[b] = buttons_[b];
    for (size_t k = 0; k < keys_.size(); ++k) io.KeysDown[k] = keys_[k];
    io.KeyCtrl = ctrl_;
    io.KeyShift = shift_;
    io.KeyAlt = alt_;
    io.KeySuper = super_;
    return !events_.empty();
}
