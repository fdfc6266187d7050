// What the replacement run needs from the window and the application. The
// engine sees the window only through this.
#pragma once

#include <string>

namespace tapizor {

class RunHost {
public:
    virtual ~RunHost() = default;

    // Hides the start button, so the run cannot be started twice.
    virtual void Hide() = 0;
    // The whole status text, as bytes (names in it are file-name bytes).
    virtual std::string Caption() = 0;
    virtual void SetCaption(const std::string& text) = 0;
    // The check box, read at the moment of the call: true selects the copy
    // method, false the swap method.
    virtual bool Checked() = 0;
    // Handles every window event waiting now (repaint, input, a close).
    virtual void ProcessMessages() = 0;
    // A modal box with one OK; returns when dismissed, or by itself once the
    // application is terminating.
    virtual void ShowMessage(const std::string& text) = 0;
    // Asks the application to end; taken up by later event processing.
    virtual void Terminate() = 0;
    // True once a request to end has been taken up.
    virtual bool Terminated() = 0;
};

}  // namespace tapizor
