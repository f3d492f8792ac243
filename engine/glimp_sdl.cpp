// The SDL2 window: a real window with an OpenGL 2.1
// compatibility context, for players with a display.

#include <SDL.h>

#include "engine/glimp_sdl.h"
#include "engine/qcommon.h"
#include "engine/qgl.h"

static SDL_Window *sdlWindow;
static SDL_GLContext sdlContext;

static void GLimp_SDLClose(void) {
	if (sdlContext) {
		SDL_GL_MakeCurrent(sdlWindow, nullptr);
		SDL_GL_DeleteContext(sdlContext);
		sdlContext = nullptr;
	}
	if (sdlWindow) {
		SDL_DestroyWindow(sdlWindow);
		sdlWindow = nullptr;
	}
	// The video subsystem stays up once started: closing the display
	// unloads driver libraries whose allocations then cannot be told apart
	// from leaks, and the next vid_restart would open it again anyway.
}

// SDL's video drivers whose windows nobody sees: it falls back to one of
// these when no display is at hand, and a window there is no window.
static qboolean GLimp_SDLDriverShowsNothing(const char *driver) {
	static const char *const hidden[] = {"offscreen", "dummy", "evdev"};
	if (!driver)
		return qtrue;
	for (const char *name : hidden)
		if (!Q_stricmp(driver, name))
			return qtrue;
	return qfalse;
}

// Every way this fails says so in one line; the caller then draws headless.
qboolean GLimp_SDLInit(const glimpParms_t *parms, glimpSurface_t *surface) {
	int width = parms->width, height = parms->height;
	const qboolean fullscreen = parms->fullscreen;
	if (sdlWindow)
		GLimp_SDLClose();

	if (width <= 0 || height <= 0) {
		Com_Printf("SDL window of %ix%i refused, drawing headless\n", width, height);
		return qfalse;
	}
	if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
		Com_Printf("No display available (%s), drawing headless\n", SDL_GetError());
		return qfalse;
	}
	const char *driver = SDL_GetCurrentVideoDriver();
	if (GLimp_SDLDriverShowsNothing(driver)) {
		Com_Printf("No display available (SDL's %s video driver shows nothing), drawing headless\n",
		           driver ? driver : "unknown");
		SDL_QuitSubSystem(SDL_INIT_VIDEO);
		return qfalse;
	}
	if (SDL_GetNumVideoDisplays() < 1) {
		Com_Printf("No display available (%s), drawing headless\n", SDL_GetError());
		SDL_QuitSubSystem(SDL_INIT_VIDEO);
		return qfalse;
	}

	// the GL library stays loaded for the life of the process: the driver
	// keeps allocations that would otherwise outlive its unloaded code
	static qboolean glLibraryHeld;
	if (!glLibraryHeld && SDL_GL_LoadLibrary(nullptr) == 0)
		glLibraryHeld = qtrue;

	SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
	SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
	SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
	SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
	SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
	SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
	SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
	SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
	SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
	SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);

	// Full screen covers the display at its own mode, whatever size was asked
	// for; the window is made at that size, so that it has it even where no
	// window manager enlarges it.
	SDL_DisplayMode desktop = {};
	if (fullscreen && SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.w > 0 && desktop.h > 0) {
		width = desktop.w;
		height = desktop.h;
	}

	// not resizable: the screen size changes only through vid_restart
	Uint32 flags = SDL_WINDOW_OPENGL;
	if (fullscreen)
		flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
	sdlWindow = SDL_CreateWindow(CLIENT_WINDOW_TITLE, SDL_WINDOWPOS_CENTERED,
	                             SDL_WINDOWPOS_CENTERED, width, height, flags);
	if (!sdlWindow) {
		Com_Printf("SDL_CreateWindow failed: %s, drawing headless\n", SDL_GetError());
		GLimp_SDLClose();
		return qfalse;
	}
	// SDL2 has a single caption; the icon title is the same text
	SDL_SetWindowTitle(sdlWindow, CLIENT_WINDOW_TITLE);

	sdlContext = SDL_GL_CreateContext(sdlWindow);
	if (!sdlContext || SDL_GL_MakeCurrent(sdlWindow, sdlContext) != 0) {
		Com_Printf("SDL_GL_CreateContext failed: %s, drawing headless\n", SDL_GetError());
		GLimp_SDLClose();
		return qfalse;
	}
	SDL_GL_SetSwapInterval(0);

	// The size of the surface GL draws to, as GL itself found it when the
	// context first met the window: SDL's own figure is only what it asked of
	// the window system.
	GLint viewport[4] = {};
	qglGetIntegerv(GL_VIEWPORT, viewport);
	int drawW = viewport[2], drawH = viewport[3];
	if (drawW <= 0 || drawH <= 0)
		SDL_GL_GetDrawableSize(sdlWindow, &drawW, &drawH);
	GLimp_DescribeSurface(surface, drawW > 0 ? drawW : width, drawH > 0 ? drawH : height, qtrue,
	                      fullscreen);

	Com_Printf("SDL window \"%s\" opened: %ix%i%s\n", CLIENT_WINDOW_TITLE, surface->width,
	           surface->height, fullscreen ? " fullscreen" : "");
	return qtrue;
}

void GLimp_SDLShutdown(void) {
	if (!sdlWindow && !sdlContext)
		return;
	GLimp_SDLClose();
}

void GLimp_SDLSwapBuffers(void) {
	if (sdlWindow)
		SDL_GL_SwapWindow(sdlWindow);
}

qboolean GLimp_SetFullscreen(qboolean fullscreen) {
	if (!sdlWindow)
		return qfalse;
	int oldW = 0, oldH = 0;
	SDL_GL_GetDrawableSize(sdlWindow, &oldW, &oldH);
	if (SDL_SetWindowFullscreen(sdlWindow, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
		Com_Printf("SDL_SetWindowFullscreen failed: %s\n", SDL_GetError());
		return qfalse;
	}
	// a switch that changed the size needs a renderer restart for the new one
	int newW = 0, newH = 0;
	SDL_GL_GetDrawableSize(sdlWindow, &newW, &newH);
	return (newW == oldW && newH == oldH) ? qtrue : qfalse;
}

void GLimp_PumpEvents(void) {
	if (!sdlWindow)
		return;
	SDL_Event ev;
	while (SDL_PollEvent(&ev)) {
		if (ev.type == SDL_QUIT ||
		    (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_CLOSE))
			Cbuf_AddText("quit\n");
	}
}
