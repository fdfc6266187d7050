// The program's one window: instructions, the start button, the method check
// box, and the run's status display. It is the run's RunHost.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <string>

#include "file_ops.h"
#include "run_host.h"

class TForm2 : public QDialog, public tapizor::RunHost {
public:
    // `executable` is where the program lies: its folder is the game's BASE.
    explicit TForm2(const tapizor::Path& executable = tapizor::ExecutablePath());

    QLabel* Label1;
    QPushButton* Button1;
    QCheckBox* CheckBox1;

    // RunHost
    void Hide() override;
    std::string Caption() override;
    void SetCaption(const std::string& text) override;
    bool Checked() override;
    void ProcessMessages() override;
    void ShowMessage(const std::string& text) override;
    void Terminate() override;
    bool Terminated() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void customEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;

private:
    void FormCreate(const tapizor::Path& executable);
    void Button1Click();

    QString title_;            // caption of the message boxes
    std::string statusBytes_;  // the label's text as bytes, names undecoded
    QElapsedTimer lastPaint_;  // when the label was last let paint
    bool terminated_ = false;
};
