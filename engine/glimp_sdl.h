// The SDL2 window, as the context code in glimp.cpp uses it.
#pragma once

#include "engine/glimp.h"

// qfalse, with one console line, when no window can be made or none would
// be seen.
qboolean GLimp_SDLInit(const glimpParms_t *parms, glimpSurface_t *surface);
void GLimp_SDLShutdown(void);
void GLimp_SDLSwapBuffers(void);
