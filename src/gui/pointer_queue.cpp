// Feeding queued pointer events to ImGui one button change per frame.
#include "pointer_queue.h"

bool PointerQueue::feed(ImGuiIO& io) {
    while (!events_.empty()) {
        const PointerEvent event = events_.front();
        events_.pop_front();
        if (event.kind == PointerEvent::Kind::Leave) {
            position_ = ImVec2(-FLT_MAX, -FLT_MAX);
            continue;
        }
        position_ = event.position;
        if (event.kind == PointerEvent::Kind::Button && event.button >= 0 &&
            static_cast<size_t>(event.button) < down_.size()) {
            const auto b = static_cast<size_t>(event.button);
            if (down_[b] != event.down) {
                down_[b] = event.down;
                break; // the rest waits for the next frame
            }
        }
    }
    io.MousePos = position_;
    for (size_t b = 0; b < down_.size(); ++b) io.MouseDown[b] = down_[b];
    return !events_.empty();
}
