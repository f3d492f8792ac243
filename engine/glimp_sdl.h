// The SDL2 window, as the context code in glimp.cpp uses it.
#pragma once

#include "engine/glimp.h"

// qfalse, with one console line, when no window can be made or none would
// be seen.
qboolean GLimp_SDLInit(const glimpParms_t *parms, glimpSurface_t *surface);
void GLimp_SDLShutdown(void);
void GLimp_SDLSwapBuffers(void);

// Channel depths of a made surface, as its context kind reports them.
struct glimpBits_t {
	int r, g, b, a, depth, stencil;
};
// Fills the report of a surface the same way for both context kinds.
void GLimp_DescribeSurface(glimpSurface_t *surface, int width, int height, const glimpBits_t &bits,
                           qboolean window, qboolean fullscreen);
