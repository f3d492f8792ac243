// The renderer's records, its two tables and the start-up steps that R_Init
// calls.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "renderer/tr_local.h"

// The back-end record and the tessellator live beside the code that runs
// them (tr_backend.cpp, tr_surface.cpp).
trGlobals_t tr;
glconfig_t glConfig;
glstate_t glState;
backEndData_t *backEndData[2];
int max_polys;
int max_polyverts;

refimport_t ri;

cvar_t *r_maxpolys;
cvar_t *r_maxpolyverts;
cvar_t *r_smp;
cvar_t *r_clear;
cvar_t *r_showImages;
cvar_t *r_measureOverdraw;
cvar_t *r_logFile;
cvar_t *r_drawBuffer;
cvar_t *r_finish;
cvar_t *r_fullscreen;
cvar_t *r_speeds;
cvar_t *r_picmip;
cvar_t *r_skipBackEnd;
cvar_t *r_offscreen;
cvar_t *r_mode;
cvar_t *r_customwidth;
cvar_t *r_customheight;
cvar_t *r_maxtexturesize;
cvar_t *cg_shadows;

// ---- the exported table ------------------------------------------------------------------
static image_t *RE_RegisterImage(const char *name, const byte *pic, int width, int height) {
	return R_CreateImage(name, pic, width, height, qfalse, qfalse, GL_CLAMP_TO_EDGE);
}

static void RE_GetScreenSize(int *width, int *height) {
	*width = glConfig.vidWidth;
	*height = glConfig.vidHeight;
}

refexport_t *GetRefAPI(int apiVersion, const refimport_t *rimp) {
	static refexport_t re;
	if (!rimp)
		return nullptr;
	if (rimp != &ri)
		ri = *rimp;
	if (apiVersion != REF_API_VERSION) {
		ri.Printf(PRINT_ALL, "Mismatched REF_API_VERSION: expected %i, got %i\n", REF_API_VERSION,
		          apiVersion);
		return nullptr;
	}
	re = {};
	re.Shutdown = RE_Shutdown;
	re.BeginRegistration = RE_BeginRegistration;
	re.ClearScene = RE_ClearScene;
	re.AddDrawSurfToScene = RE_AddDrawSurfToScene;
	re.RenderScene = RE_RenderScene;
	re.SetColor = RE_SetColor;
	re.DrawStretchPic = RE_StretchPic;
	re.BeginFrame = RE_BeginFrame;
	re.EndFrame = RE_EndFrame;
	re.TakeScreenshot = RE_TakeScreenshot;
	re.RegisterImage = RE_RegisterImage;
	re.GetScreenSize = RE_GetScreenSize;
	return &re;
}

// ---- start-up steps ------------------------------------------------------------------------
void R_Register(void) {
	QGL_RecordEngineCall("R_Register");
	r_maxpolys = ri.Cvar_Get("r_maxpolys", "600", 0);
	r_maxpolyverts = ri.Cvar_Get("r_maxpolyverts", "3000", 0);
	r_smp = ri.Cvar_Get("r_smp", "0", CVAR_ARCHIVE | CVAR_LATCH);
	r_clear = ri.Cvar_Get("r_clear", "0", 0);
	r_showImages = ri.Cvar_Get("r_showImages", "0", 0);
	r_measureOverdraw = ri.Cvar_Get("r_measureOverdraw", "0", 0);
	r_logFile = ri.Cvar_Get("r_logFile", "0", 0);
	r_drawBuffer = ri.Cvar_Get("r_drawBuffer", "GL_BACK", 0);
	r_finish = ri.Cvar_Get("r_finish", "0", CVAR_ARCHIVE);
	r_fullscreen = ri.Cvar_Get("r_fullscreen", "0", CVAR_ARCHIVE);
	r_speeds = ri.Cvar_Get("r_speeds", "0", 0);
	r_picmip = ri.Cvar_Get("r_picmip", "0", CVAR_ARCHIVE | CVAR_LATCH);
	r_skipBackEnd = ri.Cvar_Get("r_skipBackEnd", "0", 0);
	r_offscreen = ri.Cvar_Get("r_offscreen", "1", CVAR_ARCHIVE | CVAR_LATCH);
	r_mode = ri.Cvar_Get("r_mode", "3", CVAR_ARCHIVE | CVAR_LATCH);
	r_customwidth = ri.Cvar_Get("r_customwidth", "1600", CVAR_ARCHIVE | CVAR_LATCH);
	r_customheight = ri.Cvar_Get("r_customheight", "1024", CVAR_ARCHIVE | CVAR_LATCH);
	r_maxtexturesize = ri.Cvar_Get("r_maxtexturesize", "0", CVAR_LATCH);
	cg_shadows = ri.Cvar_Get("cg_shadows", "1", CVAR_ARCHIVE);

	// removed again at shutdown, so a restart adds it afresh
	if (ri.Cmd_AddCommand)
		ri.Cmd_AddCommand("imagelist", R_ImageList_f);
}

// Fog density falls off with the square root of the distance fraction.
void R_InitFogTable(void) {
	QGL_RecordEngineCall("R_InitFogTable");
	for (int i = 0; i < FOG_TABLE_SIZE; i++)
		tr.fogTable[i] = static_cast<float>(std::sqrt(static_cast<double>(i) / (FOG_TABLE_SIZE - 1)));
}

#define NOISE_SIZE 256
static float noiseTable[NOISE_SIZE];
static int noisePerm[NOISE_SIZE];

// A fixed seed: shader noise looks the same on every run.
void R_NoiseInit(void) {
	QGL_RecordEngineCall("R_NoiseInit");
	srand(1001);
	for (int i = 0; i < NOISE_SIZE; i++) {
		noiseTable[i] = static_cast<float>(rand()) / static_cast<float>(RAND_MAX) * 2.0f - 1.0f;
		noisePerm[i] = rand() & (NOISE_SIZE - 1);
	}
}

void R_ToggleSmpFrame(void) {
	QGL_RecordEngineCall("R_ToggleSmpFrame");
	if (r_smp && r_smp->integer)
		tr.smpFrame ^= 1;
	else
		tr.smpFrame = 0;
	if (backEndData[tr.smpFrame])
		backEndData[tr.smpFrame]->commands.used = 0;
	// the front end's scene lists are its own, reset by it after this call
}

static void R_GfxInfo(void) {
	ri.Printf(PRINT_ALL, "GL_VENDOR: %s\n", glConfig.vendor_string);
	ri.Printf(PRINT_ALL, "GL_RENDERER: %s\n", glConfig.renderer_string);
	ri.Printf(PRINT_ALL, "GL_VERSION: %s\n", glConfig.version_string);
	ri.Printf(PRINT_ALL, "GL_MAX_TEXTURE_SIZE: %d\n", glConfig.maxTextureSize);
	ri.Printf(PRINT_ALL, "PIXELFORMAT: color(%d-bits) Z(%d-bit) stencil(%d-bits)\n",
	          glConfig.colorBits, glConfig.depthBits, glConfig.stencilBits);
	ri.Printf(PRINT_ALL, "MODE: %d x %d %s\n", glConfig.vidWidth, glConfig.vidHeight,
	          glConfig.windowed ? (glConfig.isFullscreen ? "fullscreen" : "window") : "headless");
}

#define R_DEFAULT_WIDTH 640
#define R_DEFAULT_HEIGHT 480

struct vidmode_t {
	int width, height;
};

// the classic r_mode table; -1 takes r_customwidth/r_customheight
static const vidmode_t r_vidModes[] = {
	{320, 240},   {400, 300},   {512, 384},   {640, 480},   {800, 600},   {960, 720},
	{1024, 768},  {1152, 864},  {1280, 1024}, {1600, 1200}, {2048, 1536}, {856, 480},
};
static const int r_numVidModes = sizeof(r_vidModes) / sizeof(r_vidModes[0]);

// The size asked for by r_mode; a mode that names no size falls back to the
// default so that a bad setting still gives a picture.
static void R_GetModeInfo(int *width, int *height) {
	const int mode = r_mode->integer;
	*width = R_DEFAULT_WIDTH;
	*height = R_DEFAULT_HEIGHT;
	if (mode == -1) {
		*width = r_customwidth->integer;
		*height = r_customheight->integer;
	} else if (mode >= 0 && mode < r_numVidModes) {
		*width = r_vidModes[mode].width;
		*height = r_vidModes[mode].height;
	} else {
		ri.Printf(PRINT_ALL, "^3WARNING: r_mode %i is not a known mode, using %ix%i\n", mode,
		          R_DEFAULT_WIDTH, R_DEFAULT_HEIGHT);
	}
}

static void R_CopyGLString(char *dest, GLenum name) {
	const GLubyte *s = qglGetString(name);
	Q_strncpyz(dest, s ? reinterpret_cast<const char *>(s) : "", MAX_STRING_CHARS);
}

// Opens the context and fills the GL configuration, once, from the surface
// that was actually made and from the driver's own answers.
static void R_OpenContext(void) {
	glimpParms_t parms = {};
	R_GetModeInfo(&parms.width, &parms.height);
	parms.window = r_offscreen->integer ? qfalse : qtrue;
	parms.fullscreen = r_fullscreen->integer ? qtrue : qfalse;
	glimpSurface_t surface = {};
	GLimp_Init(&parms, &surface);

	R_CopyGLString(glConfig.vendor_string, GL_VENDOR);
	R_CopyGLString(glConfig.renderer_string, GL_RENDERER);
	R_CopyGLString(glConfig.version_string, GL_VERSION);
	glConfig.colorBits = surface.colorBits;
	glConfig.channelBits = surface.channelBits;
	glConfig.depthBits = surface.depthBits;
	glConfig.stencilBits = surface.stencilBits;
	glConfig.vidWidth = surface.width;
	glConfig.vidHeight = surface.height;
	glConfig.windowed = surface.window ? 1 : 0;
	glConfig.isFullscreen = surface.fullscreen ? 1 : 0;

	// one largest size for everyone: R_CreateImage and the bloom read this
	GLint maxTex = 0;
	qglGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTex);
	glConfig.maxTextureSize = maxTex > 0 ? maxTex : 0;
	const int cap = r_maxtexturesize->integer;
	if (cap > 0 && (glConfig.maxTextureSize == 0 || cap < glConfig.maxTextureSize))
		glConfig.maxTextureSize = cap;
}

void InitOpenGL(void) {
	QGL_RecordEngineCall("InitOpenGL");
	if (glConfig.vidWidth == 0)
		R_OpenContext();
	if (r_smp && r_smp->integer) {
		ri.Printf(PRINT_ALL, "Trying SMP acceleration...\n");
		ri.Printf(PRINT_ALL, "ERROR: SMP support was disabled at compile time\n");
		ri.Printf(PRINT_ALL, "...failed.\n");
	}
	R_GfxInfo();
	GL_SetDefaultState();
}

static shader_t shaderPool[MAX_SHADERS];
static skin_t skinPool[MAX_SKINS];
static model_t modelPool[MAX_MODELS];

void R_InitShaders(void) {
	QGL_RecordEngineCall("R_InitShaders");
	ri.Printf(PRINT_ALL, "Initializing Shaders\n");
	tr.numShaders = 0;
	memset(shaderPool, 0, sizeof(shaderPool));
	shader_t *sh = &shaderPool[tr.numShaders];
	Q_strncpyz(sh->name, "<default>", sizeof(sh->name));
	sh->index = tr.numShaders;
	sh->image = tr.defaultImage;
	sh->stateBits = GLS_DEFAULT;
	tr.shaders[tr.numShaders++] = sh;
	tr.defaultShader = sh;
}

void R_InitSkins(void) {
	QGL_RecordEngineCall("R_InitSkins");
	tr.numSkins = 0;
	memset(skinPool, 0, sizeof(skinPool));
	skin_t *skin = &skinPool[tr.numSkins];
	Q_strncpyz(skin->name, "<default skin>", sizeof(skin->name));
	skin->numSurfaces = 1;
	skin->surfaceShaders[0] = tr.defaultShader;
	tr.skins[tr.numSkins++] = skin;
}

void R_ModelInit(void) {
	QGL_RecordEngineCall("R_ModelInit");
	tr.numModels = 0;
	memset(modelPool, 0, sizeof(modelPool));
	model_t *mod = &modelPool[tr.numModels];
	mod->index = tr.numModels;
	tr.models[tr.numModels++] = mod;
}

void R_InitFreeType(void) {
	QGL_RecordEngineCall("R_InitFreeType");
	tr.numFonts = 0;
}

// ---- renderer start and shutdown -----------------------------------------------------------
void RE_Shutdown(qboolean destroyWindow) {
	if (ri.Cmd_RemoveCommand)
		ri.Cmd_RemoveCommand("imagelist");
	R_DeleteTextures();
	tr.registered = qfalse;
	if (destroyWindow) {
		GLimp_Shutdown();
		glConfig = {}; // screen width 0: the next start opens a new context
	}
}

void RE_BeginRegistration(void) {
	R_Init();
	tr.registered = qtrue;
	// the start has just honoured the setting; nothing is pending any more
	r_fullscreen->modified = qfalse;
}
