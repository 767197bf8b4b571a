// The program's log, opened before the run where the environment puts it (the program takes no
// options for it).
#pragma once

// Opens the log and writes its first facts, the runtime's folder among them.
void startOverlayLog();

// Says in the log that the run ended, and closes it.
void endOverlayLog();
