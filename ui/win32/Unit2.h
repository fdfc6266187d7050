// The program's one window on Windows, in plain Win32: instructions, the
// start button, the method check box and the run's status display. It is
// the run's RunHost.
#pragma once

#include <windows.h>

#include <string>

#include "file_ops.h"
#include "run_host.h"

class TForm2 : public tapizor::RunHost {
public:
    // Creates the window beside `executable`'s folder (the game's BASE).
    explicit TForm2(const tapizor::Path& executable = tapizor::ExecutablePath());
    ~TForm2() override;

    HWND Form2 = nullptr;
    HWND Label1 = nullptr;
    HWND Button1 = nullptr;
    HWND CheckBox1 = nullptr;

    // Runs the event loop until the application is told to end.
    int Run(int show);

    // RunHost
    void Hide() override;
    std::string Caption() override;
    void SetCaption(const std::string& text) override;
    bool Checked() override;
    void ProcessMessages() override;
    void ShowMessage(const std::string& text) override;
    void Terminate() override;
    bool Terminated() override;

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w, LPARAM l);
    void FormCreate(const tapizor::Path& executable);
    void Button1Click();
    // Handles one message; false once the quit request is taken up.
    bool Dispatch(MSG& msg);
    bool MoveFocusByArrow(WPARAM key);

    std::wstring title_;       // caption of the message boxes
    std::string statusBytes_;  // the label's text, UTF-8
    HFONT font_ = nullptr;
    ULONGLONG lastPaint_ = 0;  // when the label was last let paint (ms)
    void PaintLabel(bool paint);
    bool terminated_ = false;
};
