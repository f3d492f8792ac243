// The OpenGL context: a headless EGL pbuffer, or an SDL2 window when one is
// asked for and a display is at hand. The renderer's platform seam, beside
// the qgl table.
#pragma once

#include "engine/q_shared.h"

// What the renderer asks for.
struct glimpParms_t {
	int width, height;
	qboolean window; // an SDL window rather than the headless pbuffer
	qboolean fullscreen;
};

// What was actually made: a full-screen window has the display's size, and a
// pbuffer of an impossible size falls back to the default one.
struct glimpSurface_t {
	int width, height;
	int colorBits, depthBits, stencilBits;
	int channelBits; // bits of the widest colour channel
	qboolean window; // qfalse: the pbuffer, also when no window could be opened
	qboolean fullscreen;
};

// Makes a context current and reports its surface; without any context it
// leaves through the fatal error exit.
void GLimp_Init(const glimpParms_t *parms, glimpSurface_t *surface);
void GLimp_Shutdown(void);
void GLimp_SwapBuffers(void);
// Switches the open window; qfalse when that needs a new context (the switch
// failed or changed the size, or there is no window).
qboolean GLimp_SetFullscreen(qboolean fullscreen);
// Window events; a closed window queues "quit". Nothing to do without one.
void GLimp_PumpEvents(void);
