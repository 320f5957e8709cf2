// The program's entry point. Kept in a file of its own so that only programs
// with an application object pull it in from the library.
#include "gui/WinApp.h"

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int) { return RunWinApp(hInstance); }
