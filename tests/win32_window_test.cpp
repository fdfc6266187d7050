// The Windows window's keyboard, driven by key messages through its own
// event processing (under Wine in CI). The run's boxes are recorded, not
// shown, so that nothing waits for a click.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string_view>
#include <utility>

#include "Unit2.h"
#include "test_support.h"

namespace tapizor {
namespace {

using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

class RecordingForm : public TForm2 {
public:
    using TForm2::TForm2;
    std::vector<std::string> messages;
    // Runs once, at the run's first ProcessMessages: the user acting mid-run.
    std::function<void()> duringRun;
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    void ProcessMessages() override {
        TForm2::ProcessMessages();
        if (duringRun) std::exchange(duringRun, nullptr)();
    }
};

class Win32Window : public ::testing::Test {
protected:
    TempFolder game;
    std::unique_ptr<RecordingForm> form;

    void SetUp() override {
        WriteFile(game.path() / "tapizor/p.tga", "P");
        WriteFile(game.path() / "textures/t.tga", "T");
        form = std::make_unique<RecordingForm>(game.path() / "tapizor.exe");
        ShowWindow(form->Form2, SW_SHOW);
        SetForegroundWindow(form->Form2);
        SetFocus(form->Button1);
        form->ProcessMessages();
    }
    void TearDown() override { Hold(0); }

    // Holds (or with 0 lets go of) Shift, Ctrl or Alt for the keys after.
    static void Hold(int modifier) {
        BYTE keys[256];
        GetKeyboardState(keys);
        for (int key : {VK_SHIFT, VK_CONTROL, VK_MENU}) keys[key] = key == modifier ? 0x80 : 0;
        SetKeyboardState(keys);
    }
    // A key pressed and released where the focus is, as the user's would
    // arrive, then the window's event processing.
    void Key(WPARAM key) {
        HWND target = GetFocus();
        PostMessageW(target, WM_KEYDOWN, key, 1);
        PostMessageW(target, WM_KEYUP, key, 0xC0000001);
        form->ProcessMessages();
    }
    bool ButtonLooksDefault() const {
        return (GetWindowLongW(form->Button1, GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON;
    }
    bool RunStarted() const { return !IsWindowVisible(form->Button1); }
};

TEST_F(Win32Window, TabAndArrowsMoveBetweenTheTwoControlsAndTheButtonStaysDefault) {
    ASSERT_EQ(GetFocus(), form->Button1);
    Key(VK_TAB);
    EXPECT_EQ(GetFocus(), form->CheckBox1);
    EXPECT_TRUE(ButtonLooksDefault());
    for (WPARAM arrow : {VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT}) {
        const HWND before = GetFocus();
        Key(arrow);
        EXPECT_NE(GetFocus(), before) << "arrow " << arrow;
        EXPECT_TRUE(GetFocus() == form->Button1 || GetFocus() == form->CheckBox1);
        EXPECT_TRUE(ButtonLooksDefault());
    }
    EXPECT_FALSE(RunStarted());
    EXPECT_FALSE(form->Checked());
}

TEST_F(Win32Window, EnterWithShiftCtrlOrAltStartsNothing) {
    for (HWND focus : {form->Button1, form->CheckBox1}) {
        for (int modifier : {VK_SHIFT, VK_CONTROL, VK_MENU}) {
            SetFocus(focus);
            Hold(modifier);
            Key(VK_RETURN);
            EXPECT_FALSE(RunStarted()) << "modifier " << modifier;
        }
    }
    Hold(0);
    Key(VK_RETURN);
    EXPECT_TRUE(RunStarted());
    EXPECT_EQ(form->messages.back(), "all files processed, click OK to close tapizor");
}

TEST_F(Win32Window, OnceTheButtonHidesASecondSpaceLeavesTheCheckBoxAlone) {
    bool checked = true, tabReachesCheckBox = false;
    HWND focusAfterHide = nullptr;
    form->duringRun = [&] {
        focusAfterHide = GetFocus();
        Key(VK_SPACE);
        checked = form->Checked();
        Key(VK_TAB);  // Tab still reaches it
        tabReachesCheckBox = GetFocus() == form->CheckBox1;
    };
    Key(VK_SPACE);  // starts the run, which hides the button
    ASSERT_TRUE(RunStarted());
    EXPECT_NE(focusAfterHide, form->CheckBox1);
    EXPECT_FALSE(checked);
    EXPECT_TRUE(tabReachesCheckBox);
    EXPECT_EQ(ReadFile(game.path() / "textures/t.tga"), "P");  // swapped
    EXPECT_EQ(ReadFile(game.path() / "tapizor/p.tga"), "T");
}

// A close the user made while a texture was in hand waits in the queue when
// that texture's failure is to be shown: it is taken up first, and no box
// appears (the box's own loop would otherwise be where it lands).
int boxesCreated = 0;
LRESULT CALLBACK CountBoxes(int code, WPARAM w, LPARAM l) {
    wchar_t name[16] = {};
    if (code == HCBT_CREATEWND && GetClassNameW(reinterpret_cast<HWND>(w), name, 16) &&
        std::wstring_view(name) == L"#32770")
        ++boxesCreated;
    return CallNextHookEx(nullptr, code, w, l);
}

TEST_F(Win32Window, ACloseWaitingWhenABoxIsDueEndsTheRunWithoutTheBox) {
    const HHOOK hook = SetWindowsHookExW(WH_CBT, CountBoxes, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    PostMessageW(form->Form2, WM_CLOSE, 0, 0);
    form->TForm2::ShowMessage("cannot move a to b");  // the window's own, not the recording one
    UnhookWindowsHookEx(hook);
    EXPECT_TRUE(form->Terminated());
    EXPECT_EQ(boxesCreated, 0);
}

}  // namespace
}  // namespace tapizor
