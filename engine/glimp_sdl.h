// The SDL2 window, as the context code in glimp.cpp uses it.
#pragma once

#include "engine/glimp.h"

// qfalse, with one console line, when no window can be made or none would
// be seen.
qboolean GLimp_SDLInit(const glimpParms_t *parms, glimpSurface_t *surface);
void GLimp_SDLShutdown(void);
void GLimp_SDLSwapBuffers(void);

// Fills the report of the surface just made current, the same way for both
// context kinds: its depths as GL itself gives them.
void GLimp_DescribeSurface(glimpSurface_t *surface, int width, int height, qboolean window,
                           qboolean fullscreen);
