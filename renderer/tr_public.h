// The two tables between the engine and its renderer.
#pragma once

#include "engine/q_shared.h"

#define REF_API_VERSION 9

struct image_t; // a picture of the renderer's

// What the client asks to see: a view onto the demo world.
struct refdef_t {
	int x, y, width, height; // viewport in screen pixels, y from the top
	float fov_x, fov_y;      // degrees
	vec3_t vieworg;
	vec3_t viewaxis[3]; // forward, left, up
	int time;
	int rdflags;
};

// One surface of the demo world: a triangle or a quad, flat coloured or
// textured (image nullptr: the white image).
struct drawSurf_t {
	int numVerts; // 3 or 4
	vec3_t xyz[4];
	vec2_t st[4];
	color4ub_t color;
	image_t *image;
};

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
	// writes <home>/basemv/<qpath> whole or not at all: 0, or why not (errno)
	int (*FS_WriteFile)(const char *qpath, const void *data, int len);
	const char *(*FS_BuildOSPath)(const char *qpath); // the path as text, for messages
	void (*WriteVideoFrame)(const byte *rgba, int bytes); // the capture sink
	// a run that quits ends with this status (or a higher one)
	void (*SetExitStatus)(int status);
};

// What the engine and the client call of the renderer.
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
	// the picture's qpath under the base folder; written after the next
	// finished frame, which every request made before it gets
	void (*TakeScreenshot)(const char *qpath);
	// a picture from RGBA pixels, clamped at its edges, for DrawStretchPic
	image_t *(*RegisterImage)(const char *name, const byte *pic, int width, int height);
	// the screen's size in pixels; 0 by 0 while the renderer is down
	void (*GetScreenSize)(int *width, int *height);
};

// Takes a copy of the engine's imports; nullptr for another API version.
refexport_t *GetRefAPI(int apiVersion, const refimport_t *rimp);
