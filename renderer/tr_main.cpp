// The renderer's records, its table to the engine and the engine's start-up
// steps that R_Init calls.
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

// ---- the engine's services as the renderer sees them ----------------------------------
static void R_EnginePrintf(int printLevel, const char *fmt, ...) {
	char text[MAX_STRING_CHARS * 4];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(text, sizeof(text), fmt, ap);
	va_end(ap);
	if (printLevel == PRINT_DEVELOPER)
		Com_DPrintf("%s", text);
	else
		Com_Printf("%s", text);
}

static void R_EngineError(int errorLevel, const char *fmt, ...) {
	char text[MAX_STRING_CHARS * 4];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(text, sizeof(text), fmt, ap);
	va_end(ap);
	Com_Error(errorLevel, "%s", text);
}

// The renderer's set always takes effect at once, latch or not: the bloom
// switches itself off through it.
static void R_EngineCvarSet(const char *name, const char *value) { Cvar_Set2(name, value, qtrue); }

void R_FillEngineImports(refimport_t *imports) {
	if (!imports)
		return;
	imports->Printf = R_EnginePrintf;
	imports->Com_Printf = Com_Printf;
	imports->Error = R_EngineError;
	imports->Milliseconds = Sys_Milliseconds;
	imports->Cvar_Get = Cvar_Get;
	imports->Cvar_Set = R_EngineCvarSet;
	imports->Hunk_Alloc = Hunk_Alloc;
	imports->Hunk_AllocateTempMemory = Hunk_AllocateTempMemory;
	imports->Hunk_FreeTempMemory = Hunk_FreeTempMemory;
	imports->Cmd_AddCommand = Cmd_AddCommand;
	imports->Cmd_RemoveCommand = Cmd_RemoveCommand;
	imports->Cmd_Argc = Cmd_Argc;
	imports->Cmd_Argv = Cmd_Argv;
	imports->Cmd_ExecuteText = Cbuf_ExecuteText;
	imports->SetExitStatus = Com_SetExitStatus;
}

// ---- the exported table ------------------------------------------------------------------
static image_t *RE_RegisterImage(const char *name, const byte *pic, int width, int height) {
	return R_CreateImage(name, pic, width, height, qfalse, qfalse, GL_REPEAT);
}

refexport_t *GetRefAPI(int apiVersion, refimport_t *rimp) {
	static refexport_t re;
	if (rimp && rimp != &ri)
		ri = *rimp;
	if (!ri.Printf)
		R_FillEngineImports(&ri);
	if (apiVersion != REF_API_VERSION) {
		ri.Printf(PRINT_ALL, "Mismatched REF_API_VERSION: expected %i, got %i\n", REF_API_VERSION,
		          apiVersion);
		return nullptr;
	}
	memset(&re, 0, sizeof(re));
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

void InitOpenGL(void) {
	QGL_RecordEngineCall("InitOpenGL");
	if (glConfig.vidWidth == 0)
		GLimp_Init();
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
	if (destroyWindow)
		GLimp_Shutdown(); // clears glConfig: the next start opens a new context
}

void RE_BeginRegistration(void) {
	R_Init();
	tr.registered = qtrue;
}
