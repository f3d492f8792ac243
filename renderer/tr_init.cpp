// The renderer's start-up sequence and its steps: console variables, fog and
// noise tables, frame-slot switch, the OpenGL context and the GL
// configuration, shaders, skins, models and fonts.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "bloom/bloom.h"
#include "renderer/tr_local.h"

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

// ---- the sequence ----------------------------------------------------------------------------
static void R_InitFunctionTables(void) {
	for (int i = 0; i < FUNCTABLE_SIZE; i++) {
		const float x = static_cast<float>(i);
		// The product stays single precision before it is widened: entry 1023
		// then lands on exactly 360 degrees, whose double sine is a tiny negative.
		const float degrees = x * 0.35190615f;
		tr.sinTable[i] = static_cast<float>(std::sin(static_cast<double>(degrees) * 0.017453292519943295));
		tr.squareTable[i] = i < FUNCTABLE_SIZE / 2 ? 1.0f : -1.0f;
		const float saw = x * 0.0009765625f;
		tr.sawToothTable[i] = saw;
		tr.inverseSawToothTable[i] = 1.0f - saw;
		if (i < FUNCTABLE_SIZE / 4)
			tr.triangleTable[i] = x * 0.00390625f;
		else if (i < FUNCTABLE_SIZE / 2)
			tr.triangleTable[i] = 1.0f - tr.triangleTable[i - FUNCTABLE_SIZE / 4];
		else
			tr.triangleTable[i] = -tr.triangleTable[i - FUNCTABLE_SIZE / 2];
	}
}

// A block too big for the allocator's signed 32-bit size asks for INT_MAX,
// so the hunk refuses it with its own message instead of a wrapped size.
static int R_FrameSlotBytes(void) {
	const int64_t bytes = static_cast<int64_t>(sizeof(backEndData_t)) +
	                      static_cast<int64_t>(max_polys) * static_cast<int64_t>(sizeof(srfPoly_t)) +
	                      static_cast<int64_t>(max_polyverts) * static_cast<int64_t>(sizeof(polyVert_t));
	return bytes > INT_MAX ? INT_MAX : static_cast<int>(bytes);
}

static backEndData_t *R_AllocFrameSlot(void) {
	byte *block = static_cast<byte *>(ri.Hunk_Alloc(R_FrameSlotBytes(), h_low));
	backEndData_t *slot = reinterpret_cast<backEndData_t *>(block);
	slot->polys = reinterpret_cast<srfPoly_t *>(block + sizeof(backEndData_t));
	slot->polyVerts = reinterpret_cast<polyVert_t *>(
	    block + sizeof(backEndData_t) + static_cast<size_t>(max_polys) * sizeof(srfPoly_t));
	return slot;
}

void R_Init(void) {
	ri.Printf(PRINT_ALL, "----- R_Init -----\n");

	tr = {};
	backEnd = {};
	tess = {};

	memset(tess.constantColor255, 255, sizeof(tess.constantColor255));

	R_InitFunctionTables();

	R_InitFogTable();
	R_NoiseInit();
	R_Register();

	R_BloomRegister();

	max_polys = r_maxpolys->integer > 599 ? r_maxpolys->integer : 600;
	max_polyverts = r_maxpolyverts->integer > 2999 ? r_maxpolyverts->integer : 3000;
	backEndData[0] = R_AllocFrameSlot();
	backEndData[1] = r_smp->integer ? R_AllocFrameSlot() : nullptr;

	R_ToggleSmpFrame();

	InitOpenGL();
	R_InitImages();
	R_InitShaders();
	R_InitSkins();
	R_ModelInit();
	R_InitFreeType();

	const GLenum err = qglGetError();
	if (err != GL_NO_ERROR)
		ri.Printf(PRINT_ALL, "glGetError() = 0x%x\n", err);

	ri.Printf(PRINT_ALL, "----- finished R_Init -----\n");
}
