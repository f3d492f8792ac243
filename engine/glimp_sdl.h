// The SDL2 window, as the context code in glimp.cpp uses it.
#pragma once

#include "engine/glimp.h"

// qfalse (with a console line) when no window could be made.
qboolean GLimp_SDLInit(const glimpParms_t *parms, glimpSurface_t *surface);
void GLimp_SDLShutdown(void);
void GLimp_SDLSwapBuffers(void);
