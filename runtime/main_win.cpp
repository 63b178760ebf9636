// Process entry: the C runtime's GUI start-up calls wWinMain on the main thread.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return 0; }
