// The run's release: the gaze link goes before the runtime hears of the shutdown.
#include "app/shutdown_app.h"

#include "gaze/gaze_link.h"
#include "vr/vr_lifetime.h"

void shutdownApp(GazeOverlayApp& app) {
  disconnectGazeLink(app);
  shutdownVr(app);
}
