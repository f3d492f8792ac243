/*
 * Runs the renderer on the engine's services and gives tests its pixels and its recorded calls.
 * MV_RendererStart hands over the import table on the first start, shuts down a renderer that is
 * still registered, then sets the size and registers anew. MV_PendTriangle and MV_PixelView use
 * the renderer's own globals, so they belong after a start.
 */
#include "support/mv_test.h"

#include <cstdarg>
#include <cstdio>

// The engine's services as a test hands them to the renderer: the renderer's
// print at every level and its error go straight to the console and the
// error exit, so a trapped fatal error comes back through MV_CATCH_FATAL.
static void MV_RefPrintf(int, const char *fmt, ...) {
	char text[MAXPRINTMSG];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(text, sizeof(text), fmt, ap);
	va_end(ap);
	// The finished text goes through "%s" so that a percent sign in it is not read as a format
	// again.
	Com_Printf("%s", text);
}

// The import has two parameters, so this adapter fixes Cvar_Set2's third one.
static void MV_RefCvarSet(const char *name, const char *value) { Cvar_Set2(name, value, qtrue); }

refimport_t MV_EngineImports(void) {
	// Value-initialised, so an import not assigned below is null rather than indeterminate.
	refimport_t imports = {};
	imports.Printf = MV_RefPrintf;
	imports.Com_Printf = Com_Printf;
	imports.Error = Com_Error;
	imports.Milliseconds = Sys_Milliseconds;
	imports.Cvar_Get = Cvar_Get;
	imports.Cvar_Set = MV_RefCvarSet;
	imports.Hunk_Alloc = Hunk_Alloc;
	imports.Hunk_AllocateTempMemory = Hunk_AllocateTempMemory;
	imports.Hunk_FreeTempMemory = Hunk_FreeTempMemory;
	imports.Cmd_AddCommand = Cmd_AddCommand;
	imports.Cmd_RemoveCommand = Cmd_RemoveCommand;
	imports.Cmd_Argc = Cmd_Argc;
	imports.Cmd_Argv = Cmd_Argv;
	imports.Cmd_ExecuteText = Cbuf_ExecuteText;
	imports.FS_WriteFile = FS_WriteFile;
	imports.FS_BuildOSPath = FS_BuildOSPath;
	imports.WriteVideoFrame = Com_WriteVideoFrame;
	imports.SetExitStatus = Com_SetExitStatus;
	return imports;
}

static void MV_ShutdownRenderer(void) {
	// The hook can run after a test has already shut the renderer down, hence the check.
	if (tr.registered)
		RE_Shutdown(qtrue);
}

void MV_RendererStart(int width, int height) {
	MV_EngineInit();
	// Static, so restarts within one process neither hand over the imports nor set the hook again.
	static bool importsGiven;
	if (!importsGiven) {
		importsGiven = true;
		const refimport_t imports = MV_EngineImports();
		GetRefAPI(REF_API_VERSION, &imports);
		Com_SetShutdownHook(MV_ShutdownRenderer);
	}
	if (tr.registered)
		MV_RendererShutdown();
	// The size must be in the cvars before RE_BeginRegistration runs.
	Cvar_Set("r_mode", "-1");
	Cvar_Set("r_customwidth", va("%i", width));
	Cvar_Set("r_customheight", va("%i", height));
	RE_BeginRegistration();
}

void MV_RendererShutdown(void) {
	// The renderer allocates from the hunk through its imports, so it shuts down before that
	// memory is cleared.
	RE_Shutdown(qtrue);
	Hunk_Clear();
}

std::vector<unsigned char> MV_ReadPixels(int x, int y, int w, int h) {
	std::vector<unsigned char> px(static_cast<size_t>(w) * h * 4);
	qglPixelStorei(GL_PACK_ALIGNMENT, 1);
	qglReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
	// Puts back GL's initial pack alignment.
	qglPixelStorei(GL_PACK_ALIGNMENT, 4);
	return px;
}

std::vector<std::string> MV_RecordedCalls(void) {
	std::vector<std::string> out;
	for (const qglCall_t &c : QGL_Calls())
		out.push_back(MV_FormatCall(c));
	return out;
}

void MV_PendTriangle(void) {
	tess.image = tr.whiteImage;
	tess.stateBits = GLS_DEPTHTEST_DISABLE;
	tess.numVertexes = 3;
	tess.numIndexes = 3;
	for (int i = 0; i < 3; i++) {
		tess.indexes[i] = i;
		// The corners come out as (0,0), (1,0) and (2,1).
		tess.xyz[i][0] = static_cast<float>(i);
		tess.xyz[i][1] = static_cast<float>(i == 2);
		tess.xyz[i][2] = 0;
	}
}

void MV_PixelView(viewParms_t *vp) {
	const float w = static_cast<float>(glConfig.vidWidth), h = static_cast<float>(glConfig.vidHeight);
	*vp = {};
	vp->viewportWidth = glConfig.vidWidth;
	vp->viewportHeight = glConfig.vidHeight;
	// Column-major, with the scale here and the offset in elements 12 and 13: for a width of 640,
	// x 0 maps to -1, 320 to 0 and 640 to 1.
	vp->projectionMatrix[0] = 2.0f / w;
	vp->projectionMatrix[5] = 2.0f / h;
	vp->projectionMatrix[10] = -1.0f;
	vp->projectionMatrix[12] = -1.0f;
	vp->projectionMatrix[13] = -1.0f;
	vp->projectionMatrix[15] = 1.0f;
	// Steps of 5 hit the diagonal 0, 5, 10, 15, which makes the model matrix the identity.
	for (int i = 0; i < 16; i += 5)
		vp->world.modelMatrix[i] = 1.0f;
}
