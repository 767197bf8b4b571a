// The run's release: the gaze link goes before the runtime hears of the shutdown.
#include "shutdown_app.h"

#include "gaze_link.h"
#include "vr_lifetime.h"

void shutdownApp(GazeOverlayApp& app) {
  disconnectGazeLink(app);
  shutdownVr(app);
}
