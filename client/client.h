// The client's own modules: the frame loop and its demo world.
#pragma once

#include "engine/qcommon.h"
#include "renderer/tr_public.h"

// the renderer, as GetRefAPI hands it out
extern refexport_t *re;

// Creates the overlay's pictures; needed after every renderer start, since a
// renderer shutdown deletes every image.
void CL_RegisterMedia(void);
// Queues the demo room's 3D view; time in milliseconds drives its motion.
void CL_DrawScene(int time);
// Queues the 2D overlay: the status bar with its icons and numbers.
void CL_DrawOverlay(void);

// The status bar's top edge in the overlay's 640x480 virtual screen; it
// reaches to the bottom edge and is opaque.
#define CL_STATUSBAR_TOP 440
