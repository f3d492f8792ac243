// The renderer's records, the handles of its console variables, its copy of
// the engine's imports and the export table that GetRefAPI hands out.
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
