// The program's entry point on POSIX systems. Arguments are ignored: there are no settings to
// take from outside.
#include "app/entry_point.h"
#include "app/run_app.h"

int main() { return runEntryPoint(runApp); }
