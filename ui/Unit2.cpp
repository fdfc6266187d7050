#include "Unit2.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScreen>

#include "folders.h"
#include "replace_textures.h"
#include "window_layout.h"

using namespace tapizor;

namespace {

const QEvent::Type TerminateEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Status texts hold file names as bytes and CR LF breaks; this is the one
// place they become display text.
QString DisplayText(const std::string& bytes) {
    QString text = QFile::decodeName(QByteArray::fromStdString(bytes));
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text;
}

// The font ships inside the program, so the instructions fit the label the
// same way whatever fonts the machine has.
QFont WindowFont() {
    static const bool loaded =
        QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/DejaVuSansCondensed.ttf")) >= 0;
    Q_UNUSED(loaded);
    QFont font(QStringLiteral("DejaVu Sans Condensed"));
    font.setStretch(QFont::SemiCondensed);  // the face's own width, should the family be merged
    font.setPointSize(DesignPointSize);
    return font;
}

// Enter with Shift, Ctrl or Alt held, which presses no default button
// (Qt's button takes it while focused, its dialog takes keypad Enter).
bool IsModifiedEnter(const QKeyEvent* event) {
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
           (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
}

class DefaultButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (IsModifiedEnter(event)) {
            event->ignore();  // on to the window, which leaves it alone too
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

// The application's title: the executable's name cut at its first dot,
// every letter after the first in lower case, whatever its script.
QString Title(const Path& executable) {
    QString name = QFile::decodeName(QByteArray::fromStdString(executable.filename().native()));
    if (const qsizetype dot = name.indexOf(QLatin1Char('.')); dot >= 0) name.truncate(dot);
    const qsizetype first = name.size() > 1 && name[0].isHighSurrogate() ? 2 : 1;
    return name.left(first) + name.mid(first).toLower();
}

// A check box that toggles on a click anywhere in its rectangle, as a
// Windows check box does, not only on its box and text.
class WholeCheckBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

}  // namespace

TForm2::TForm2(const Path& executable) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(QString::fromUtf8(WindowCaption));
    setFont(WindowFont());

    // At 96 dpi the font is 13 pixels high; elsewhere every position and
    // size grows with it.
    const double scale = logicalDpiY() / 96.0;
    const auto place = [scale](QWidget* widget, const Rect& r) {
        widget->setGeometry(qRound(r.left * scale), qRound(r.top * scale), qRound(r.width * scale),
                            qRound(r.height * scale));
    };
    setFixedSize(qRound(ClientWidth * scale), qRound(ClientHeight * scale));

    Label1 = new QLabel(QString::fromUtf8(LabelPlaceholder), this);
    Label1->setTextFormat(Qt::PlainText);  // a file name is never markup
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    place(Label1, LabelRect);
    // Its size never follows its text; fixed, a new text also asks nothing
    // of the window's layout, which a run rewriting it thousands of times
    // would otherwise pay for every time.
    Label1->setFixedSize(Label1->size());

    Button1 = new DefaultButton(QString::fromUtf8(ButtonCaption), this);
    Button1->setDefault(true);
    place(Button1, ButtonRect);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

    CheckBox1 = new WholeCheckBox(QString::fromUtf8(CheckBoxCaption), this);
    place(CheckBox1, CheckBoxRect);

    setTabOrder(Button1, CheckBox1);
    Button1->setFocus();

    title_ = Title(executable);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    FormCreate(executable);
}

void TForm2::FormCreate(const Path& executable) {
    PrepareFolders(executable);
    SetCaption(InstructionLines[0]);
    for (size_t i = 1; i < InstructionLines.size(); ++i)
        SetCaption(Caption() + InstructionLines[i]);
}

void TForm2::Button1Click() {
    ReplaceAllTextures(*this);
    Label1->setUpdatesEnabled(true);  // the last count is painted too
}

void TForm2::Hide() {
    // Hidden, the focused button would hand the focus on to the check box,
    // where the next Space would switch the method mid-run. The window
    // keeps it; Tab still reaches the check box.
    if (Button1->hasFocus()) setFocus(Qt::OtherFocusReason);
    Button1->hide();
}

std::string TForm2::Caption() { return statusBytes_; }

void TForm2::SetCaption(const std::string& text) {
    // The text is always current; a new count is painted at most once a
    // frame, any other change at the next ProcessMessages.
    const bool paint = !IsCountOnlyChange(statusBytes_, text) || !lastPaint_.isValid() ||
                       lastPaint_.elapsed() >= FrameMs;
    if (paint) lastPaint_.restart();
    Label1->setUpdatesEnabled(paint);
    statusBytes_ = text;
    Label1->setText(DisplayText(text));
}

bool TForm2::Checked() { return CheckBox1->isChecked(); }

void TForm2::ProcessMessages() {
    QCoreApplication::processEvents();
    // A close handled just now posted the request to end: take it up before
    // returning, as the run expects.
    QCoreApplication::sendPostedEvents();
}

void TForm2::ShowMessage(const std::string& text) {
    // What the user did before the box appears (a close, a click on the
    // check box) is taken up first: once the box is open the main window is
    // blocked and Qt would drop it.
    ProcessMessages();
    if (terminated_) return;          // the box would close by itself at once
    Label1->setUpdatesEnabled(true);  // the status behind the box is current
    QMessageBox box(QMessageBox::NoIcon, title_, DisplayText(text), QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.setFont(font());
    box.exec();  // QCoreApplication::exit ends it without waiting for OK
}

void TForm2::Terminate() { QCoreApplication::postEvent(this, new QEvent(TerminateEvent)); }

bool TForm2::Terminated() { return terminated_; }

void TForm2::customEvent(QEvent* event) {
    if (event->type() != TerminateEvent) return;
    terminated_ = true;
    // exit(), not quit(): quit() would send a close to this window, which
    // only asks to terminate again; exit() also ends an open message box.
    QCoreApplication::exit(0);
}

void TForm2::closeEvent(QCloseEvent* event) {
    // The window stays until the process ends; a close asks the run (or the
    // idle application) to finish.
    event->ignore();
    Terminate();
}

void TForm2::keyPressEvent(QKeyEvent* event) {
    if (IsModifiedEnter(event)) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Escape does nothing here.
void TForm2::reject() {}
