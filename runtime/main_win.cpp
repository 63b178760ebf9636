// Process entry: the C runtime's GUI start-up calls wWinMain on the main thread. Its four
// arguments are not read. Returns 0 after a requested quit and 1 after any failure.
#include <windows.h>

#include "runtime/client_app.h"
#include "runtime/startup.h"
#include "session/client_config.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  ClientApp app;
  return runClient(app, builtInConfigTable());
}
