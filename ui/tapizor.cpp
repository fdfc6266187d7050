// The program's entry: one application, one window.
#include <QApplication>

#include "Unit2.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    // Closing the window asks the run to stop; the window itself stays until
    // the application ends.
    QApplication::setQuitOnLastWindowClosed(false);
    TForm2 Form2;
    Form2.show();
    return QApplication::exec();
}
