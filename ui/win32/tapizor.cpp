// The program's entry on Windows: one window, one event loop.
#include <windows.h>

#include "Unit2.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
    TForm2 Form2;
    return Form2.Run(show);
}
