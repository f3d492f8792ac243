// The morvanta executable: start-up, the client's commands and the frame loop.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/client.h"
#include "engine/glimp.h"

// the scene's clock advances by a fixed step per frame, so the same command
// line always draws the same pictures
#define CL_FRAME_MSEC 16
#define CL_MAX_SHOTS 10000

static cvar_t *cg_draw2D;
static int cl_frameCount;
// a screenshot asked for and not yet drawn: quit waits for it
static qboolean cl_screenshotPending;
static int cl_lastShotNumber;

refexport_t *re;
static qboolean cl_rendererStarted;

static void CL_StartRenderer(void) {
	re->BeginRegistration();
	cl_rendererStarted = qtrue;
	CL_RegisterMedia();
}

static void CL_ShutdownRenderer(void) {
	if (!cl_rendererStarted)
		return;
	cl_rendererStarted = qfalse;
	re->Shutdown(qtrue);
}

static qboolean CL_ShotNameAllowed(const char *name) {
	return !strchr(name, '/') && !strchr(name, '\\') && !strstr(name, "..");
}

static qboolean CL_HasTgaExtension(const char *name) {
	const size_t len = strlen(name);
	return len >= 4 && !Q_stricmp(name + len - 4, ".tga");
}

// screenshot [NAME]: the next finished frame as a TGA under screenshots/
static void CL_Screenshot_f(void) {
	if (Cmd_Argc() > 2) {
		Com_Printf("usage: screenshot [name]\n");
		return;
	}

	char qpath[MAX_QPATH];
	const char *arg = Cmd_Argc() == 2 ? Cmd_Argv(1) : "";
	if (arg && arg[0]) {
		if (!CL_ShotNameAllowed(arg)) {
			Com_Printf("screenshot: refused \"%s\": the name must stay in the screenshots folder "
			           "(no '/', '\\' or '..')\n",
			           arg);
			return;
		}
		// snprintf, not Com_sprintf: a cut name must be told from a full one
		const int len = snprintf(qpath, sizeof(qpath), "screenshots/%s%s", arg,
		                         CL_HasTgaExtension(arg) ? "" : ".tga");
		if (len < 0 || len >= static_cast<int>(sizeof(qpath))) {
			Com_Printf("screenshot: refused \"%s\": the name is too long\n", arg);
			return;
		}
		if (!FS_BuildOSPath(qpath))
			return; // the file system has said why
	} else {
		// anything at a name takes it, a folder or a link as well as a picture
		int n = cl_lastShotNumber;
		for (; n < CL_MAX_SHOTS; n++) {
			Com_sprintf(qpath, sizeof(qpath), "screenshots/shot%04i.tga", n);
			if (!FS_FileExists(qpath))
				break;
		}
		if (n == CL_MAX_SHOTS) {
			Com_Printf("screenshot: no free name left from shot0000.tga to shot%04i.tga\n",
			           CL_MAX_SHOTS - 1);
			return;
		}
		// the next request of this frame must not pick the same name
		cl_lastShotNumber = n + 1;
	}

	re->TakeScreenshot(qpath);
	cl_screenshotPending = qtrue;
}

static void CL_VidRestart_f(void) {
	CL_ShutdownRenderer();
	Hunk_Clear();
	CL_StartRenderer();
}

// ---- the engine's services as the renderer imports them --------------------------
static void CL_RefPrintf(int printLevel, const char *fmt, ...) {
	char text[MAXPRINTMSG];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(text, sizeof(text), fmt, ap);
	va_end(ap);
	if (printLevel == PRINT_DEVELOPER)
		Com_DPrintf("%s", text);
	else
		Com_Printf("%s", text);
}

// The renderer's set always takes effect at once, latch or not: the bloom
// switches itself off through it.
static void CL_RefCvarSet(const char *name, const char *value) { Cvar_Set2(name, value, qtrue); }

static void CL_InitRef(void) {
	refimport_t imports = {};
	imports.Printf = CL_RefPrintf;
	imports.Com_Printf = Com_Printf;
	imports.Error = Com_Error;
	imports.Milliseconds = Sys_Milliseconds;
	imports.Cvar_Get = Cvar_Get;
	imports.Cvar_Set = CL_RefCvarSet;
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
	re = GetRefAPI(REF_API_VERSION, &imports);
	if (!re)
		Com_Error(ERR_FATAL, "Couldn't initialize refresh");
	// a fatal error closes the window before the process ends
	Com_SetShutdownHook(CL_ShutdownRenderer);
}

static void CL_Init(void) {
	CL_InitRef();

	cg_draw2D = Cvar_Get("cg_draw2D", "1", CVAR_ARCHIVE);
	Cmd_AddCommand("screenshot", CL_Screenshot_f);
	Cmd_AddCommand("vid_restart", CL_VidRestart_f);

	CL_StartRenderer();
	Com_AddStartupCommands();
}

static void CL_DrawFrame(void) {
	cl_frameCount++;
	re->BeginFrame();
	CL_DrawScene(cl_frameCount * CL_FRAME_MSEC);
	if (!cg_draw2D || cg_draw2D->integer)
		CL_DrawOverlay();
	int frontEndMsec = 0, backEndMsec = 0;
	re->EndFrame(&frontEndMsec, &backEndMsec);
}

// One turn of the loop; qfalse once the client is to quit. A quit signal is
// looked at first, so that it ends the client right after the frame that was
// being drawn when it came, with no further commands run.
static qboolean CL_Frame(void) {
	if (const int sig = Com_QuitSignal()) {
		Com_Printf("Quitting on signal %i (%s)\n", sig, strsignal(sig));
		return qfalse;
	}
	GLimp_PumpEvents();
	Cbuf_Execute();
	if (Com_QuitRequested() && !cl_screenshotPending)
		return qfalse;
	CL_DrawFrame();
	// the frame just ended carried the screenshot out
	cl_screenshotPending = qfalse;
	return qtrue;
}

// 128 + the signal's number after a quit signal, as a shell reports a
// process that a signal ended, over any failure the run had before it;
// otherwise the run's own status.
static int CL_ExitStatus(void) {
	const int sig = Com_QuitSignal();
	return sig ? 128 + sig : Com_ExitStatus();
}

int main(int argc, char **argv) {
	// before anything else, so that a signal during start-up is held until
	// the loop can quit properly
	Com_CatchQuitSignals();
	Com_Init(argc, argv);
	CL_Init();
	while (CL_Frame()) {
	}
	Com_Shutdown();
	CL_ShutdownRenderer();
	return CL_ExitStatus();
}
