// The window as a user meets it, headless. Each test function runs in a
// process of its own (see CMakeLists.txt): the application's end is global.
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

#include "Unit2.h"
#include "test_support.h"
#include "window_layout.h"

using namespace tapizor;
using tapizor::testing::ReadFile;
using tapizor::testing::Snapshot;
using tapizor::testing::TempFolder;
using tapizor::testing::WriteFile;
namespace fs = std::filesystem;

namespace {

// What the watcher notes of a message box before it clicks the box away; the tests read these
// copies because the box itself may be gone by then.
struct Box {
    QString title, text;
    QMessageBox::Icon icon;
    int buttons;
};

// The caption expected before a run, with the \r\n line ends that Caption() gives back. The label
// shows the same text without the \r, so only Caption() is compared with this constant.
const char* const Instructions =
    "You need to follow these steps only the first time you run this program\r\n\r\n"
    "STEP 1 - copy this exe into your DOOM3\\BASE folder, then start it from there\r\n"
    "STEP 2 - copy all your pictures to DOOM3\\BASE\\TAPIZOR (as many as you can)\r\n"
    "STEP 3 - convert all these pictures to TGA format, using IRFANVIEW or another image "
    "converter\r\n"
    "               (make sure the TGA files you create will be true color, otherwise doom3 will "
    "not start)\r\n"
    "STEP 4 - delete your original images (all files except the TGAs you just created)\r\n"
    "STEP 5 - extract all files from DOOM3\\BASE\\pak004.pk4, so that you'll get a new folder,\r\n"
    "               DOOM3\\BASE\\TEXTURES containing a lot of original DOOM3 walls etc.\r\n"
    "STEP 6 - enter this DOOM3\\BASE\\TEXTURES folder and delete everything except BASE_FLOOR,\r\n"
    "               BASE_WALL, CAVES, ENPRO, HELL, MCITY, OUTSIDE\r\n"
    "               now you should have a structure like this: "
    "DOOM3\\BASE\\TEXTURES\\BASE_FLOOR,\r\n"
    "               DOOM3\\BASE\\TEXTURES\\BASE_WALL and so on\r\n\r\n"
    "STEP 7 - that's all ! click the button and wait until the processing is complete\r\n";

}  // namespace

// Opens a window on a temporary game folder and drives a whole run from one thread. A run blocks
// the code that starts it, so a test queues its mid-run action with At first, then hands the
// starting click to RunUntilExit, and checks label, boxes and files once the application has
// ended. Message boxes are answered by the timer that init starts; without it a run would wait at
// its first box for ever.
class WindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempFolder> game;
    // Declared after the folder, so it is destroyed before the folder is removed.
    std::unique_ptr<TForm2> form;
    QList<Box> boxes;  // every message box shown, answered with OK
    QTimer boxWatcher;

    fs::path Base() const { return game->path(); }

    // A game folder with `textures` textures and one picture, and the window
    // of a program that lies in it under the name `exeName`.
    void Open(int textures, const std::string& exeName = "tapizor") {
        // Data rows share one test object: assigning here also removes the folder of the row
        // before.
        game = std::make_unique<TempFolder>();
        WriteFile(Base() / "tapizor/p.tga", "P");
        // With 0 textures the loop writes nothing, so not even the textures folder exists. All
        // textures hold the same "T", which lets Count tell them from the picture but not from
        // each other.
        for (int i = 0; i < textures; ++i)
            WriteFile(Base() / "textures" / ("t" + std::to_string(i) + ".tga"), "T");
        // Only the path is handed over; no file of that name is created.
        form = std::make_unique<TForm2>(Base() / exeName);
        form->show();
        // QApplication::focusWidget() is null while no window of the application is active, and
        // the key tests send their keys to it, so the window has to be active before a test goes
        // on.
        QApplication::setActiveWindow(form.get());
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
    }

    // Runs `action` once the event loop runs, then the loop until the
    // application ends; returns its exit code.
    int RunUntilExit(std::function<void()> action) {
        // The timer is only queued here and fires once exec() is running, so an action that closes
        // the window or starts a run finds a live event loop to end. The form as context drops the
        // action if the form is destroyed first.
        QTimer::singleShot(0, form.get(), std::move(action));
        return QApplication::exec();
    }

    // Calls `act` once, at the first ProcessMessages after `when` holds.
    void At(std::function<bool()> when, std::function<void()> act) {
        // Looks once per timer event and queues itself again while the condition is false, so it
        // needs something that keeps processing events: exec() or the run's ProcessMessages. Both
        // functions are captured by value because At has long returned when they are called.
        QTimer::singleShot(0, form.get(), [this, when, act] {
            if (when()) {
                act();
            } else {
                At(when, act);
            }
        });
    }

    // The label has \n where the caption has \r\n, so the endings given here are written with \n.
    bool LabelEndsWith(const char* text) const { return form->Label1->text().endsWith(text); }

    // Counts files with exactly this content in the whole game folder, pictures and textures
    // alike. A swap keeps the totals, while a copy turns a "T" into another "P": from one picture
    // and three textures, swapping leaves 1 P and 3 T, copying all would leave 4 P and no T.
    int Count(const std::string& content) const {
        int n = 0;
        for (const auto& [name, data] : Snapshot(Base())) n += data == content;
        return n;
    }

private slots:
    // Qt Test calls this before each test function and each data row, so the recorded boxes belong
    // to the current row alone.
    void init() {
        boxes.clear();
        boxWatcher.setInterval(5);
        connect(&boxWatcher, &QTimer::timeout, this, [this] {
            // A modal box runs an event loop of its own, in which this timer still fires; that is
            // how the same thread can answer it. The cast gives null when there is no modal widget
            // or it is not a message box.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                // Recorded before the click, which ends the box's loop and lets its owner destroy
                // it.
                boxes.append({box->windowTitle(), box->text(), box->icon(),
                              static_cast<int>(box->buttons().size())});
                box->button(QMessageBox::Ok)->click();
            }
        });
        boxWatcher.start();
    }

    void startState() {
        Open(1);
        QCOMPARE(form->windowTitle(), QString("tapizor 1.3.2 (2007 08 01)"));
        // Compared in full with its \r\n; the two checks that follow look at the label, where the
        // \r must be gone.
        QCOMPARE(form->Caption(), std::string(Instructions));
        QVERIFY(form->Label1->text().startsWith("You need to follow these steps only"));
        QVERIFY(!form->Label1->text().contains('\r'));
        QCOMPARE(QApplication::focusWidget(), form->Button1);
        QVERIFY(!form->CheckBox1->isChecked());
        QVERIFY(form->Button1->isDefault());
        QCOMPARE(form->Button1->text(), QString("REPLACE ALL TEXTURES"));
        QCOMPARE(form->CheckBox1->text(), QString("use slower but better algorithm"));
        QVERIFY(fs::is_directory(Base() / "tapizor"));
        QCOMPARE(ReadFile(Base() / "textures/t0.tga"), std::string("T"));

        // Fixed size, controls where they belong (96 dpi offscreen).
        QCOMPARE(form->size(), QSize(498, 272));
        // Equal minimum and maximum are what keep the user from resizing the window.
        QCOMPARE(form->minimumSize(), form->maximumSize());
        // The three rectangles add up to the window's size: 8 + 481 leaves 9 of 498 at the right,
        // the rows end at 209, 241 and 265 with gaps of 7 between them, and 7 of 272 remain below.
        QCOMPARE(form->Label1->geometry(), QRect(8, 8, 481, 201));
        QCOMPARE(form->Button1->geometry(), QRect(8, 216, 481, 25));
        QCOMPARE(form->CheckBox1->geometry(), QRect(8, 248, 481, 17));
        // The hint combines the minimize and maximize flags, so the test holds only if neither is
        // set.
        QVERIFY(!(form->windowFlags() & Qt::WindowMinMaxButtonsHint));

        // The whole instruction text fits the label: no line is cut off.
        // The text ends with a line break, whose empty line may be cut.
        QLabel probe(form->Label1->text().chopped(1));
        // The probe must share the label's font and word wrap, or its height for 481 pixels of
        // width would say nothing about the label's 201.
        probe.setFont(form->Label1->font());
        probe.setWordWrap(true);
        const int needed = probe.heightForWidth(form->Label1->width());
        QVERIFY2(needed <= form->Label1->height(), qPrintable(QString::number(needed)));
        QVERIFY(QFile::exists(":/fonts/DejaVuSansCondensed.ttf"));
        QVERIFY(QFile::exists(":/fonts/LICENSE-DejaVu.txt"));
        // QFontInfo tells which font was really matched, not which was asked for, so a silent
        // fallback to another font fails here.
        QCOMPARE(QFontInfo(form->Label1->font()).styleName(), QString("Condensed"));

        // Escape does nothing; Tab and the arrows move between the controls.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(form->isVisible());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form->CheckBox1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        QCOMPARE(QApplication::focusWidget(), form->Button1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(QApplication::focusWidget(), form->CheckBox1);
        // On the check box Space toggles and does not start a run, unlike Enter.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QVERIFY(form->CheckBox1->isChecked());
        // A click anywhere in the check box's rectangle toggles it, far
        // right of its text too.
        QTest::mouseClick(form->CheckBox1, Qt::LeftButton, {}, QPoint(470, 8));
        // The click at x = 470 of 481 undoes the check that Space made.
        QVERIFY(!form->CheckBox1->isChecked());
    }

    // Enter must work from either control because the button is the default one. Space has a row
    // for the button only, since on the check box it toggles.
    void keysStartTheRun_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("focusOnCheckBox");
        QTest::newRow("enter on button") << int(Qt::Key_Return) << false;
        QTest::newRow("enter on check box") << int(Qt::Key_Return) << true;
        QTest::newRow("keypad enter") << int(Qt::Key_Enter) << false;
        QTest::newRow("space on button") << int(Qt::Key_Space) << false;
    }
    void keysStartTheRun() {
        QFETCH(int, key);
        QFETCH(bool, focusOnCheckBox);
        Open(3);
        if (focusOnCheckBox) form->CheckBox1->setFocus();
        // The key click returns only when the run is over, its final box included; exec() then
        // returns the application's exit code.
        const int rc = RunUntilExit(
            [&] { QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key)); });
        QCOMPARE(rc, 0);
        QVERIFY(form->Button1->isHidden());
        // The leading \n makes the match a whole last line.
        QVERIFY(LabelEndsWith("\nall files processed"));
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QString("all files processed, click OK to close tapizor"));
        QCOMPARE(boxes[0].title, QString("tapizor"));
        QCOMPARE(boxes[0].icon, QMessageBox::NoIcon);
        QCOMPARE(boxes[0].buttons, 1);
        QCOMPARE(Count("P"), 1);  // swapped: the picture went to one texture
        QCOMPARE(Count("T"), 3);
    }

    // Which status changes may wait for the next frame to be painted: only
    // a new last line in place of the old one. A line added, or anything
    // earlier changed, is painted at once.
    void countOnlyChanges_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("countOnly");
        // Everything up to the last line break, "s\r\n\r\n", is the same on both sides; only what
        // follows differs.
        QTest::newRow("next count") << "s\r\n\r\n1 of 9 files processed"
                                    << "s\r\n\r\n2 of 9 files processed" << true;
        QTest::newRow("completion") << "s\r\n\r\n9 of 9 files processed"
                                    << "s\r\n\r\nall files processed" << true;
        // The old text ends in a line break, so its last line is empty; the new one has a further
        // break after it, which makes this an added line.
        QTest::newRow("line appended") << "processing... please wait\r\n"
                                       << "processing... please wait\r\nusing 5 files\r\n"
                                       << false;
        QTest::newRow("earlier line changed") << "a\r\nb"
                                              << "x\r\nc" << false;
        // Without a break the parts before the last line are both empty and so equal, yet the
        // change must not count as a mere count.
        QTest::newRow("no line break yet") << "Label1"
                                           << "IMPORTANT NOTE" << false;
        QTest::newRow("last line split in two") << "s\r\nold"
                                                << "s\r\nnew\r\nmore" << false;
    }
    void countOnlyChanges() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(bool, countOnly);
        // Works on plain strings, so no window is opened.
        QCOMPARE(IsCountOnlyChange(before.toStdString(), after.toStdString()), countOnly);
    }

    // Enter with Shift, Ctrl or Alt held presses nothing, wherever the focus.
    void modifiedEnterStartsNothing() {
        Open(1);
        const auto before = Snapshot(Base());
        for (QWidget* focus :
             {static_cast<QWidget*>(form->Button1), static_cast<QWidget*>(form->CheckBox1)}) {
            for (Qt::KeyboardModifier modifier :
                 {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier}) {
                focus->setFocus();
                QTest::keyClick(focus, Qt::Key_Return, modifier);
                // Qt marks keys of the number pad with KeypadModifier, so it is added to the
                // modifier under test.
                QTest::keyClick(focus, Qt::Key_Enter, modifier | Qt::KeypadModifier);
            }
        }
        QVERIFY(form->Button1->isVisible());
        QCOMPARE(form->Caption(), std::string(Instructions));
        // Compares names and contents, so a single swapped or moved file would show.
        QCOMPARE(Snapshot(Base()), before);
        QVERIFY(boxes.isEmpty());
    }

    // Space starts the run; the focus must not pass to the check box as the
    // button hides, or a second Space would switch the method mid-run.
    void secondSpaceLeavesTheMethodAlone() {
        Open(3);
        QWidget* focusAfterHide = nullptr;
        bool tabReachesCheckBox = false;
        // The locals are captured by reference, which holds because RunUntilExit below returns
        // before they go out of scope.
        At([this] { return LabelEndsWith("please wait\n"); },
           [&] {
               focusAfterHide = QApplication::focusWidget();
               // Hiding the button may leave no widget with the focus; the key then goes to the
               // window itself.
               QTest::keyClick(focusAfterHide ? focusAfterHide : form.get(), Qt::Key_Space);
               QTest::keyClick(form.get(), Qt::Key_Tab);
               tabReachesCheckBox = QApplication::focusWidget() == form->CheckBox1;
           });
        const int rc =
            RunUntilExit([&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space); });
        QCOMPARE(rc, 0);
        QVERIFY(focusAfterHide != form->CheckBox1);
        QVERIFY(tabReachesCheckBox);
        QVERIFY(!form->CheckBox1->isChecked());
        QCOMPARE(Count("P"), 1);  // every texture swapped, none copied
        QCOMPARE(Count("T"), 3);
    }

    void enterDoesNothingOnceTheButtonIsHidden() {
        Open(1);
        const auto before = Snapshot(Base());
        // Calls the host's method directly, without a run, so any change to files or caption would
        // come from the Enter keys.
        form->Hide();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTest::keyClick(form.get(), Qt::Key_Return);
        QCOMPARE(form->Caption(), std::string(Instructions));
        QCOMPARE(Snapshot(Base()), before);
        QVERIFY(boxes.isEmpty());
    }

    void checkBoxChangesTheMethodForTheTexturesThatFollow() {
        Open(0);
        // Different contents, unlike those Open writes, so that the textures can be told from each
        // other and from the picture.
        WriteFile(Base() / "textures/a.tga", "A");
        WriteFile(Base() / "textures/b.tga", "B");
        form->CheckBox1->setChecked(true);  // copy first
        // The first texture is finished and the second not yet begun, so the click changes the
        // method for the second alone.
        At([this] { return LabelEndsWith("1 of 2 files processed"); },
           [this] { QTest::mouseClick(form->CheckBox1, Qt::LeftButton); });
        QCOMPARE(RunUntilExit([this] { form->Button1->click(); }), 0);
        // One texture copied (picture stays), the other swapped (the picture
        // moves into it and that texture goes to the picture folder).
        QCOMPARE(Count("P"), 2);
        QVERIFY(ReadFile(Base() / "tapizor/p.tga") != "P");
        QCOMPARE(boxes.size(), 1);
    }

    void closeWhileWaitingStillHandlesTheFirstTexture() {
        Open(3);
        QString seen;
        // Closes before any texture is counted, yet the run still handles one before it stops, as
        // the count of 1 of 3 below shows.
        At([this] { return LabelEndsWith("please wait\n"); },
           [&] {
               seen = form->Label1->text();
               form->close();
           });
        QCOMPARE(RunUntilExit([this] { form->Button1->click(); }), 0);
        QVERIFY(seen.endsWith("processing... please wait\n"));
        QVERIFY(LabelEndsWith("\n1 of 3 files processed"));
        QVERIFY(boxes.isEmpty());
        QCOMPARE(Count("P"), 1);
        QCOMPARE(Count("T"), 3);
        QVERIFY(form->isVisible());  // the window stays until the process ends
    }

    void closeDuringTheLoopStopsAfterTheTextureInHand() {
        Open(4);
        form->CheckBox1->setChecked(true);
        // Closing once two textures are counted must not let a third through: copying leaves 1 + 2
        // = 3 files with "P", and a third copy would make 4.
        At([this] { return LabelEndsWith("2 of 4 files processed"); }, [this] { form->close(); });
        QCOMPARE(RunUntilExit([this] { form->Button1->click(); }), 0);
        QVERIFY(LabelEndsWith("\n2 of 4 files processed"));
        QVERIFY(boxes.isEmpty());
        QCOMPARE(Count("P"), 3);  // the picture and two copies
    }

    void closeBeforeTheRunTouchesNothing() {
        Open(2);
        const auto before = Snapshot(Base());
        // No run is started; closing the window alone has to end exec() with 0.
        QCOMPARE(RunUntilExit([this] { form->close(); }), 0);
        QCOMPARE(Snapshot(Base()), before);
        QVERIFY(boxes.isEmpty());
    }

    void messageBoxesCarryTheApplicationTitle_data() {
        QTest::addColumn<QString>("exeName");
        QTest::addColumn<QString>("title");
        QTest::newRow("plain") << "tapizor"
                               << "tapizor";
        // The name is cut at its first dot, not its last, or "Tapizor.v2" would remain. The first
        // letter stays as it is and the others become lower case, which is why "mY-Tool" gives
        // "my-tool" and not "My-tool".
        QTest::newRow("capitals and dots") << "TAPIZOR.v2.bin"
                                           << "Tapizor";
        QTest::newRow("mixed") << "mY-Tool"
                               << "my-tool";
        QTest::newRow("letters beyond ASCII")
            << QString::fromUtf8("TÉST.bin") << QString::fromUtf8("Tést");
    }
    void messageBoxesCarryTheApplicationTitle() {
        QFETCH(QString, exeName);
        QFETCH(QString, title);
        Open(0);  // no textures: the run ends with its message
        // Replaces the window from Open with one of the row's name on the same folder. It is not
        // shown, which click() does not need.
        form = std::make_unique<TForm2>(Base() / exeName.toStdString());
        QCOMPARE(RunUntilExit([this] { form->Button1->click(); }), 0);
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, title);
        QCOMPARE(boxes[0].text, QString("no destination textures found, please restart "
                                        "application and follow the steps"));
    }

    void namesThatAreNotTextShowWithReplacementCharacters() {
        Open(0);
        // The byte 0xff cannot occur in valid UTF-8, so this name has no exact text form. The "<"
        // also ends the hex escape; a letter such as "b" right after it would be read as another
        // digit.
        WriteFile(Base() / "textures/\xff<b>x_s.tga", "");
        // The folder stays writable, so the system itself would allow the file to be deleted; the
        // refusal expected below comes from the program's respect for the read-only bits.
        QVERIFY(chmod((Base() / "textures/\xff<b>x_s.tga").c_str(), 0444) == 0);
        QCOMPARE(RunUntilExit([this] { form->Button1->click(); }), 0);
        // The run goes on after the refused deletion and ends with a second box.
        QCOMPARE(boxes.size(), 2);
        // The single bad byte becomes one U+FFFD, and "<b>" has to come through as written.
        QVERIFY2(boxes[0].text.endsWith(QString::fromUtf8("textures/\uFFFD<b>x_s.tga")),
                 qPrintable(boxes[0].text));
        QVERIFY(boxes[0].text.startsWith("cannot delete /"));
    }
};

// Supplies main() with a QApplication. The .moc include after it is needed because a class with
// Q_OBJECT is defined in a source file.
QTEST_MAIN(WindowTest)
#include "window_test.moc"
