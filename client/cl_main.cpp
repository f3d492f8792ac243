// The morvanta executable: start-up, the client's commands and the frame loop.
#include <cstdlib>
#include <cstring>

#include "client/client.h"

// the scene's clock advances by a fixed step per frame, so the same command
// line always draws the same pictures
#define CL_FRAME_MSEC 16
#define CL_MAX_SHOTS 10000

static cvar_t *cg_draw2D;
static int cl_frameCount;
// a screenshot asked for and not yet drawn: quit waits for it
static qboolean cl_screenshotPending;
static int cl_lastShotNumber;

static void CL_StartRenderer(void) {
	RE_BeginRegistration();
	CL_RegisterMedia();
	// the start has just honoured the setting; nothing is pending any more
	if (r_fullscreen)
		r_fullscreen->modified = qfalse;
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
	const char *ospath = nullptr;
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
		ospath = FS_BuildOSPath(qpath);
	} else {
		for (int n = cl_lastShotNumber; n < CL_MAX_SHOTS; n++) {
			Com_sprintf(qpath, sizeof(qpath), "screenshots/shot%04i.tga", n);
			const char *candidate = FS_BuildOSPath(qpath);
			if (candidate && !FS_FileExists(candidate)) {
				ospath = candidate;
				// the next request of this frame must not pick the same name
				cl_lastShotNumber = n + 1;
				break;
			}
		}
		if (!ospath) {
			Com_Printf("screenshot: no free name left from shot0000.tga to shot%04i.tga\n",
			           CL_MAX_SHOTS - 1);
			return;
		}
	}
	if (!ospath)
		return; // the file system has said why
	if (strlen(ospath) >= MAX_OSPATH) {
		Com_Printf("screenshot: refused \"%s\": the path is too long\n", ospath);
		return;
	}

	RE_TakeScreenshot(ospath);
	cl_screenshotPending = qtrue;
}

static void CL_VidRestart_f(void) {
	RE_Shutdown(qtrue);
	Hunk_Clear();
	CL_StartRenderer();
}

static void CL_Init(void) {
	R_FillEngineImports(&ri);
	QGL_Init();

	cg_draw2D = Cvar_Get("cg_draw2D", "1", CVAR_ARCHIVE);
	Cmd_AddCommand("screenshot", CL_Screenshot_f);
	Cmd_AddCommand("vid_restart", CL_VidRestart_f);

	CL_StartRenderer();
	Com_AddStartupCommands();
}

static void CL_DrawFrame(void) {
	cl_frameCount++;
	RE_BeginFrame();
	CL_DrawScene(cl_frameCount * CL_FRAME_MSEC);
	if (!cg_draw2D || cg_draw2D->integer)
		CL_DrawOverlay();
	int frontEndMsec = 0, backEndMsec = 0;
	RE_EndFrame(&frontEndMsec, &backEndMsec);
}

// One turn of the loop; qfalse once the client is to quit. A quit signal is
// looked at first, so that it ends the client right after the frame that was
// being drawn when it came, with no further commands run.
static qboolean CL_Frame(void) {
	if (const int sig = Com_QuitSignal()) {
		Com_Printf("Quitting on signal %i (%s)\n", sig, strsignal(sig));
		return qfalse;
	}
	if (glConfig.windowed)
		GLimp_SDLPumpEvents();
	Cbuf_Execute();
	if (Com_QuitRequested() && !cl_screenshotPending)
		return qfalse;
	CL_DrawFrame();
	// the frame just ended carried the screenshot out
	cl_screenshotPending = qfalse;
	return qtrue;
}

// 128 + the signal's number after a quit signal, as a shell reports a
// process that a signal ended; 0 otherwise.
// A quit signal is reported over a failure the run had before it.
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
	RE_Shutdown(qtrue);
	return CL_ExitStatus();
}
