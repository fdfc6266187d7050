#include "Unit2.h"

#include <algorithm>

#include "folders.h"
#include "replace_textures.h"
#include "window_layout.h"

using namespace tapizor;

namespace {

constexpr wchar_t ClassName[] = L"TForm2";
constexpr int CheckBoxId = 2;  // Button1 is IDOK: Enter anywhere presses it

std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring text(size, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), text.data(), size);
    return text;
}

// "MS Sans Serif" 8 pt, which Windows maps to Microsoft Sans Serif, unless
// the instructions would not fit the label in it (as where another face
// stands in for it, under Wine): then the first narrower face that fits.
HFONT WindowFont(HWND window, int dpi, int labelWidth, int labelHeight) {
    std::string instructions;
    for (const char* line : InstructionLines) instructions += line;
    const std::wstring text = Wide(instructions);
    HDC dc = GetDC(window);
    HFONT font = nullptr;
    for (const wchar_t* face : {L"MS Sans Serif", L"Microsoft Sans Serif", L"Tahoma",
                                L"DejaVu Sans Condensed", L"Arial Narrow"}) {
        if (font) DeleteObject(font);
        font = CreateFontW(-MulDiv(DesignPointSize, dpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE,
                           FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                           DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, face);
        const HGDIOBJ old = SelectObject(dc, font);
        RECT needed{0, 0, labelWidth, 0};
        // The text ends with a line break, whose empty line may be cut.
        DrawTextW(dc, text.c_str(), int(text.size()) - 2, &needed,
                  DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
        SelectObject(dc, old);
        if (needed.bottom <= labelHeight) break;
    }
    ReleaseDC(window, dc);
    return font;
}

// The application's title: the executable's name cut at its first dot,
// every letter after the first in lower case, whatever its script.
std::wstring Title(const Path& executable) {
    std::wstring name = executable.filename().native();
    name.resize(std::min(name.find(L'.'), name.size()));
    const size_t first = name.size() > 1 && IS_HIGH_SURROGATE(name[0]) ? 2 : 1;
    if (name.size() > first) CharLowerBuffW(name.data() + first, DWORD(name.size() - first));
    return name;
}

// Enter with Shift, Ctrl or Alt held: the default button ignores it.
bool IsModifiedEnter(const MSG& msg) {
    return (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) && msg.wParam == VK_RETURN &&
           (GetKeyState(VK_SHIFT) < 0 || GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0);
}

}  // namespace

TForm2::TForm2(const Path& executable) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = ClassName;
    RegisterClassExW(&wc);

    // A fixed dialog frame with no minimise or maximise box.
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_CLIPCHILDREN;
    const DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
    Form2 = CreateWindowExW(exStyle, ClassName, Wide(WindowCaption).c_str(), style, 0, 0, 0, 0,
                            nullptr, nullptr, instance, this);

    // 8 points at the monitor's resolution; every position and size grows
    // with it from the 96 dpi design.
    HDC screen = GetDC(Form2);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(Form2, screen);
    const auto scaled = [dpi](int v) { return MulDiv(v, dpi, 96); };
    font_ = WindowFont(Form2, dpi, scaled(LabelRect.width), scaled(LabelRect.height));

    RECT frame{0, 0, scaled(ClientWidth), scaled(ClientHeight)};
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    SetWindowPos(Form2, nullptr, work.left + (work.right - work.left - width) / 2,
                 work.top + (work.bottom - work.top - height) / 2, width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);

    const auto control = [&](const wchar_t* cls, const char* text, DWORD controlStyle,
                             const Rect& r, int id) {
        HWND h =
            CreateWindowExW(0, cls, Wide(text).c_str(), WS_CHILD | WS_VISIBLE | controlStyle,
                            scaled(r.left), scaled(r.top), scaled(r.width), scaled(r.height), Form2,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
        SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        return h;
    };
    // SS_NOPREFIX: an "&" in a file name is shown, not taken as a shortcut.
    Label1 = control(L"STATIC", LabelPlaceholder, SS_LEFT | SS_NOPREFIX, LabelRect, -1);
    Button1 = control(L"BUTTON", ButtonCaption, BS_DEFPUSHBUTTON | WS_TABSTOP, ButtonRect, IDOK);
    CheckBox1 =
        control(L"BUTTON", CheckBoxCaption, BS_AUTOCHECKBOX | WS_TABSTOP, CheckBoxRect, CheckBoxId);

    title_ = Title(executable);
    FormCreate(executable);
}

TForm2::~TForm2() {
    if (Form2) DestroyWindow(Form2);
    if (font_) DeleteObject(font_);
}

void TForm2::FormCreate(const Path& executable) {
    PrepareFolders(executable);
    SetCaption(InstructionLines[0]);
    for (size_t i = 1; i < InstructionLines.size(); ++i)
        SetCaption(Caption() + InstructionLines[i]);
}

int TForm2::Run(int show) {
    ShowWindow(Form2, show);
    SetFocus(Button1);
    MSG msg;
    while (!terminated_) {
        if (GetMessageW(&msg, nullptr, 0, 0) <= 0) break;
        Dispatch(msg);
    }
    return 0;
}

bool TForm2::Dispatch(MSG& msg) {
    if (msg.message == WM_QUIT) {
        terminated_ = true;
        return false;
    }
    if (IsModifiedEnter(msg)) return true;
    if (msg.message == WM_KEYDOWN && MoveFocusByArrow(msg.wParam)) return true;
    // Tab, Enter (IDOK: Button1) and Space, as in a dialog.
    if (!IsDialogMessageW(Form2, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // The dialog manager takes the default look off the button when the
    // focus leaves it; Enter still presses it, so it keeps the look.
    if (IsWindowVisible(Button1) && (GetWindowLongW(Button1, GWL_STYLE) & 0x0F) != BS_DEFPUSHBUTTON)
        SendMessageW(Button1, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    return true;
}

// The arrow keys move the focus between the button and the check box, the
// one group of the window (what the dialog manager does for a dialog).
bool TForm2::MoveFocusByArrow(WPARAM key) {
    if (key != VK_UP && key != VK_DOWN && key != VK_LEFT && key != VK_RIGHT) return false;
    const HWND focus = GetFocus();
    if (focus != Button1 && focus != CheckBox1) return false;
    const HWND other = focus == Button1 ? CheckBox1 : Button1;
    if (IsWindowVisible(other)) SetFocus(other);
    return true;
}

void TForm2::Button1Click() {
    ReplaceAllTextures(*this);
    PaintLabel(true);  // the last count is painted too
}

// Lets the label repaint, or holds its repaints back; turned back on, it
// repaints with its current text.
void TForm2::PaintLabel(bool paint) {
    SendMessageW(Label1, WM_SETREDRAW, paint, 0);
    if (paint) InvalidateRect(Label1, nullptr, TRUE);
}

LRESULT CALLBACK TForm2::WindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(l);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* form = reinterpret_cast<TForm2*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
        case WM_COMMAND:
            // Enter reaches here as IDOK wherever the focus is; a hidden
            // button starts nothing. Escape (IDCANCEL) does nothing.
            if (LOWORD(w) == IDOK && form && IsWindowVisible(form->Button1)) form->Button1Click();
            return 0;
        case DM_GETDEFID:
            // Asked when the focus moves: the button keeps its default look
            // while the check box has the focus, as long as it is shown.
            return form && IsWindowVisible(form->Button1) ? MAKELRESULT(IDOK, DC_HASDEFID) : 0;
        case WM_CLOSE:
            // The window stays until the process ends; a close asks the
            // run (or the idle application) to finish.
            if (form) form->Terminate();
            return 0;
        default:
            return DefWindowProcW(window, message, w, l);
    }
}

void TForm2::Hide() {
    // The keyboard focus stays with the window, never on the hidden button
    // nor the check box (where a second Space would switch the method).
    if (GetFocus() == Button1) SetFocus(Form2);
    ShowWindow(Button1, SW_HIDE);
}

std::string TForm2::Caption() { return statusBytes_; }

void TForm2::SetCaption(const std::string& text) {
    // The text is always current; a new count is painted at most once a
    // frame, any other change at the next ProcessMessages.
    const ULONGLONG now = GetTickCount64();
    const bool paint = !IsCountOnlyChange(statusBytes_, text) || now - lastPaint_ >= FrameMs;
    if (paint) lastPaint_ = now;
    statusBytes_ = text;
    if (!paint) SendMessageW(Label1, WM_SETREDRAW, FALSE, 0);
    SetWindowTextW(Label1, Wide(text).c_str());
    if (paint) PaintLabel(true);
}

bool TForm2::Checked() { return SendMessageW(CheckBox1, BM_GETCHECK, 0, 0) == BST_CHECKED; }

void TForm2::ProcessMessages() {
    MSG msg;
    while (!terminated_ && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) Dispatch(msg);
}

void TForm2::ShowMessage(const std::string& text) {
    // What the user did before the box appears (a close, a click on the
    // check box) is taken up first, not left to the box's own loop.
    ProcessMessages();
    if (terminated_) return;  // the box would close by itself at once
    PaintLabel(true);         // the status behind the box is current
    // A quit message ends the box's own loop and is posted again; the next
    // ProcessMessages or the main loop takes it up.
    MessageBoxW(Form2, Wide(text).c_str(), title_.c_str(), MB_OK);
}

void TForm2::Terminate() { PostQuitMessage(0); }

bool TForm2::Terminated() { return terminated_; }
