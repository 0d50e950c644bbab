// Whole frames of the GUI without a window.
#include "headless.h"

#include "appgui.h"

HeadlessGui::HeadlessGui(ImVec2 display) : context_(ImGui::CreateContext()) {
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = display;
    io.DeltaTime = 1.0f / 60.0f;
    // As the program's OpenGL 3 renderer: a window's shapes may take more
    // vertices than 16-bit indices reach.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    for (int key = 0; key < ImGuiKey_COUNT; ++key) io.KeyMap[key] = key;
}

HeadlessGui::~HeadlessGui() { ImGui::DestroyContext(context_); }

void HeadlessGui::frame(Velmora& app, WindowHandle& window, FileDialog& dialog) {
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    update(app, window, dialog);
    ImGui::Render();
}

void HeadlessGui::frames(int count, Velmora& app, WindowHandle& window, FileDialog& dialog) {
    for (int i = 0; i < count; ++i) frame(app, window, dialog);
}
