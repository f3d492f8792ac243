// The two tables between the engine and its renderer.
#pragma once

#include "engine/q_shared.h"

#define REF_API_VERSION 8

struct refdef_t;
struct drawSurf_t;
struct image_t;

// What the renderer imports from the engine. The engine fills it before the
// first renderer start; a test may swap in its own functions to watch calls.
struct refimport_t {
	void (*Printf)(int printLevel, const char *fmt, ...) Q_PRINTF(2, 3);
	void (*Com_Printf)(const char *fmt, ...) Q_PRINTF(1, 2);
	void (*Error)(int errorLevel, const char *fmt, ...) Q_PRINTF(2, 3);
	int (*Milliseconds)(void);
	cvar_t *(*Cvar_Get)(const char *name, const char *value, int flags);
	void (*Cvar_Set)(const char *name, const char *value);
	void *(*Hunk_Alloc)(int size, ha_pref pref);
	void *(*Hunk_AllocateTempMemory)(int size);
	void (*Hunk_FreeTempMemory)(void *block);
	void (*Cmd_AddCommand)(const char *name, void (*cmd)(void));
	void (*Cmd_RemoveCommand)(const char *name);
	int (*Cmd_Argc)(void);
	const char *(*Cmd_Argv)(int i);
	void (*Cmd_ExecuteText)(int exec_when, const char *text);
	// a run that quits ends with this status (or a higher one)
	void (*SetExitStatus)(int status);
};

extern refimport_t ri;

// Fills ri with the engine's own services.
void R_FillEngineImports(refimport_t *imports);

// What the engine calls of the renderer.
struct refexport_t {
	// destroyWindow: close the context too (vid_restart), else keep it
	void (*Shutdown)(qboolean destroyWindow);
	// starts the renderer: R_Init and what follows it
	void (*BeginRegistration)(void);
	void (*ClearScene)(void);
	void (*AddDrawSurfToScene)(const drawSurf_t *surf);
	void (*RenderScene)(const refdef_t *fd);
	void (*SetColor)(const float *rgba); // nullptr: white
	void (*DrawStretchPic)(float x, float y, float w, float h, float s1, float t1, float s2,
	                       float t2, image_t *image);
	void (*BeginFrame)(void);
	void (*EndFrame)(int *frontEndMsec, int *backEndMsec);
	// ospath of the picture; written after the next finished frame
	void (*TakeScreenshot)(const char *ospath);
	image_t *(*RegisterImage)(const char *name, const byte *pic, int width, int height);
};

refexport_t *GetRefAPI(int apiVersion, refimport_t *rimp);
