// The OpenGL context: a headless EGL pbuffer on Mesa, or the SDL2 window
// when one is asked for and a display is at hand.
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include "renderer/tr_local.h"

#ifndef EGL_PLATFORM_SURFACELESS_MESA
#define EGL_PLATFORM_SURFACELESS_MESA 0x31DD
#endif

#define GLIMP_DEFAULT_WIDTH 640
#define GLIMP_DEFAULT_HEIGHT 480

struct glimpMode_t {
	int width, height;
};

// the classic r_mode table; -1 takes r_customwidth/r_customheight
static const glimpMode_t glimpModes[] = {
	{320, 240},   {400, 300},   {512, 384},   {640, 480},   {800, 600},   {960, 720},
	{1024, 768},  {1152, 864},  {1280, 1024}, {1600, 1200}, {2048, 1536}, {856, 480},
};
static const int glimpNumModes = sizeof(glimpModes) / sizeof(glimpModes[0]);

static EGLDisplay eglDisplay = EGL_NO_DISPLAY;
static EGLContext eglContext = EGL_NO_CONTEXT;
static EGLSurface eglSurface = EGL_NO_SURFACE;
static qboolean glimpSDL;

static int GLimp_CvarInt(cvar_t *cv, int fallback) { return cv ? cv->integer : fallback; }

// The size asked for by r_mode; a mode that names no size falls back to the
// default so that a bad setting still gives a picture.
static void GLimp_ModeSize(int *width, int *height) {
	const int mode = GLimp_CvarInt(r_mode, 3);
	*width = GLIMP_DEFAULT_WIDTH;
	*height = GLIMP_DEFAULT_HEIGHT;
	if (mode == -1) {
		*width = GLimp_CvarInt(r_customwidth, GLIMP_DEFAULT_WIDTH);
		*height = GLimp_CvarInt(r_customheight, GLIMP_DEFAULT_HEIGHT);
	} else if (mode >= 0 && mode < glimpNumModes) {
		*width = glimpModes[mode].width;
		*height = glimpModes[mode].height;
	} else {
		Com_Printf("^3WARNING: r_mode %i is not a known mode, using %ix%i\n", mode,
		           GLIMP_DEFAULT_WIDTH, GLIMP_DEFAULT_HEIGHT);
	}
}

// The display stays initialised for the life of the process: terminating it
// unloads the driver at every restart, and each reload costs time and leaks
// the driver's own start-up allocations.
static void GLimp_EGLRelease(void) {
	if (eglDisplay != EGL_NO_DISPLAY) {
		eglMakeCurrent(eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
		if (eglContext != EGL_NO_CONTEXT)
			eglDestroyContext(eglDisplay, eglContext);
		if (eglSurface != EGL_NO_SURFACE)
			eglDestroySurface(eglDisplay, eglSurface);
	}
	eglContext = EGL_NO_CONTEXT;
	eglSurface = EGL_NO_SURFACE;
}

// Leaves through the fatal error exit; EGL is released first so that the
// exit's own shutdown finds nothing half made.
Q_NORETURN static void GLimp_EGLFail(const char *what) {
	const EGLint code = eglGetError();
	GLimp_EGLRelease();
	Com_Error(ERR_FATAL, "GLimp_Init: could not create an OpenGL context: %s failed (EGL error 0x%x)\n",
	          what, static_cast<unsigned>(code));
}

static void GLimp_EGLInit(int *width, int *height) {
	typedef EGLDisplay(EGLAPIENTRY * getPlatformDisplay_t)(EGLenum, void *, const EGLint *);
	getPlatformDisplay_t getPlatformDisplay =
	    reinterpret_cast<getPlatformDisplay_t>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
	if (eglDisplay == EGL_NO_DISPLAY) {
		if (!getPlatformDisplay)
			GLimp_EGLFail("eglGetProcAddress(eglGetPlatformDisplayEXT)");
		EGLDisplay display =
		    getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
		if (display == EGL_NO_DISPLAY)
			GLimp_EGLFail("eglGetPlatformDisplayEXT");
		EGLint major = 0, minor = 0;
		if (!eglInitialize(display, &major, &minor))
			GLimp_EGLFail("eglInitialize");
		eglDisplay = display;
	}
	if (!eglBindAPI(EGL_OPENGL_API))
		GLimp_EGLFail("eglBindAPI");

	static const EGLint configAttribs[] = {
	    EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
	    EGL_RED_SIZE,     8,               EGL_GREEN_SIZE,      8,
	    EGL_BLUE_SIZE,    8,               EGL_ALPHA_SIZE,      8,
	    EGL_DEPTH_SIZE,   24,              EGL_STENCIL_SIZE,    8,
	    EGL_NONE};
	EGLConfig config = nullptr;
	EGLint numConfigs = 0;
	if (!eglChooseConfig(eglDisplay, configAttribs, &config, 1, &numConfigs) || numConfigs < 1)
		GLimp_EGLFail("eglChooseConfig");

	EGLint maxW = 0, maxH = 0;
	eglGetConfigAttrib(eglDisplay, config, EGL_MAX_PBUFFER_WIDTH, &maxW);
	eglGetConfigAttrib(eglDisplay, config, EGL_MAX_PBUFFER_HEIGHT, &maxH);
	if (*width < 1 || *height < 1 || (maxW > 0 && *width > maxW) || (maxH > 0 && *height > maxH)) {
		Com_Printf("^3WARNING: screen size %ix%i is not possible (largest %ix%i), using %ix%i\n",
		           *width, *height, maxW, maxH, GLIMP_DEFAULT_WIDTH, GLIMP_DEFAULT_HEIGHT);
		*width = GLIMP_DEFAULT_WIDTH;
		*height = GLIMP_DEFAULT_HEIGHT;
	}

	const EGLint surfaceAttribs[] = {EGL_WIDTH, *width, EGL_HEIGHT, *height, EGL_NONE};
	eglSurface = eglCreatePbufferSurface(eglDisplay, config, surfaceAttribs);
	if (eglSurface == EGL_NO_SURFACE)
		GLimp_EGLFail("eglCreatePbufferSurface");
	// no version attributes: the driver's compatibility profile, which keeps
	// the fixed-function pipeline
	eglContext = eglCreateContext(eglDisplay, config, EGL_NO_CONTEXT, nullptr);
	if (eglContext == EGL_NO_CONTEXT)
		GLimp_EGLFail("eglCreateContext");
	if (!eglMakeCurrent(eglDisplay, eglSurface, eglSurface, eglContext))
		GLimp_EGLFail("eglMakeCurrent");
}

static void GLimp_CopyString(char *dest, GLenum name) {
	const GLubyte *s = qglGetString(name);
	Q_strncpyz(dest, s ? reinterpret_cast<const char *>(s) : "", MAX_STRING_CHARS);
}

static void GLimp_FillConfig(int width, int height) {
	GLint r = 0, g = 0, b = 0, a = 0, depth = 0, stencil = 0, maxTex = 0;
	qglGetIntegerv(GL_RED_BITS, &r);
	qglGetIntegerv(GL_GREEN_BITS, &g);
	qglGetIntegerv(GL_BLUE_BITS, &b);
	qglGetIntegerv(GL_ALPHA_BITS, &a);
	qglGetIntegerv(GL_DEPTH_BITS, &depth);
	qglGetIntegerv(GL_STENCIL_BITS, &stencil);
	qglGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTex);

	GLimp_CopyString(glConfig.vendor_string, GL_VENDOR);
	GLimp_CopyString(glConfig.renderer_string, GL_RENDERER);
	GLimp_CopyString(glConfig.version_string, GL_VERSION);
	glConfig.colorBits = r + g + b + a;
	glConfig.depthBits = depth;
	glConfig.stencilBits = stencil;
	glConfig.vidWidth = width;
	glConfig.vidHeight = height;
	glConfig.windowed = glimpSDL ? 1 : 0;
	glConfig.isFullscreen = glimpSDL && GLimp_CvarInt(r_fullscreen, 0) ? 1 : 0;

	// one largest size for everyone: R_CreateImage and the bloom read this
	glConfig.maxTextureSize = maxTex > 0 ? maxTex : 0;
	const int cap = GLimp_CvarInt(r_maxtexturesize, 0);
	if (cap > 0 && (glConfig.maxTextureSize == 0 || cap < glConfig.maxTextureSize))
		glConfig.maxTextureSize = cap;
}

void GLimp_Init(void) {
	int width, height;
	GLimp_ModeSize(&width, &height);

	// the table points at the driver's entry points whatever the order of start-up
	if (!qglGetString)
		QGL_Init();

	glimpSDL = qfalse;
	// a window that cannot be had has said why; the client draws headless
	if (!GLimp_CvarInt(r_offscreen, 1))
		glimpSDL = GLimp_SDLInit(width, height, GLimp_CvarInt(r_fullscreen, 0) ? qtrue : qfalse);
	if (!glimpSDL)
		GLimp_EGLInit(&width, &height);

	GLimp_FillConfig(width, height);
}

void GLimp_Shutdown(void) {
	if (glimpSDL)
		GLimp_SDLShutdown();
	else
		GLimp_EGLRelease();
	glimpSDL = qfalse;
	memset(&glConfig, 0, sizeof(glConfig));
}

void GLimp_SwapBuffers(void) {
	if (glimpSDL)
		GLimp_SDLSwapBuffers();
	else if (eglDisplay != EGL_NO_DISPLAY && eglSurface != EGL_NO_SURFACE)
		eglSwapBuffers(eglDisplay, eglSurface); // a pbuffer keeps its content
}
