// The renderer's records and the engine's render services.
#pragma once

#include "engine/glimp.h"
#include "engine/q_shared.h"
#include "engine/qgl.h"
#include "renderer/tr_public.h"

// the renderer's copy of the engine's services
extern refimport_t ri;

// ---- GL configuration and GL state ---------------------------------------------
struct glconfig_t {
	char renderer_string[MAX_STRING_CHARS];
	char vendor_string[MAX_STRING_CHARS];
	char version_string[MAX_STRING_CHARS];
	int maxTextureSize; // GL_MAX_TEXTURE_SIZE, lowered by r_maxtexturesize
	int colorBits, depthBits, stencilBits;
	int channelBits; // bits of the frame buffer's widest colour channel
	int vidWidth, vidHeight; // 0 width: no window open
	int isFullscreen;
	int windowed; // 1: an SDL window, 0: the headless pbuffer
};

// GL state bits of GL_State
#define GLS_SRCBLEND_ZERO 0x00000001
#define GLS_SRCBLEND_ONE 0x00000002
#define GLS_SRCBLEND_DST_COLOR 0x00000003
#define GLS_SRCBLEND_ONE_MINUS_DST_COLOR 0x00000004
#define GLS_SRCBLEND_SRC_ALPHA 0x00000005
#define GLS_SRCBLEND_ONE_MINUS_SRC_ALPHA 0x00000006
#define GLS_SRCBLEND_DST_ALPHA 0x00000007
#define GLS_SRCBLEND_ONE_MINUS_DST_ALPHA 0x00000008
#define GLS_SRCBLEND_ALPHA_SATURATE 0x00000009
#define GLS_SRCBLEND_BITS 0x0000000f

#define GLS_DSTBLEND_ZERO 0x00000010
#define GLS_DSTBLEND_ONE 0x00000020
#define GLS_DSTBLEND_SRC_COLOR 0x00000030
#define GLS_DSTBLEND_ONE_MINUS_SRC_COLOR 0x00000040
#define GLS_DSTBLEND_SRC_ALPHA 0x00000050
#define GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA 0x00000060
#define GLS_DSTBLEND_DST_ALPHA 0x00000070
#define GLS_DSTBLEND_ONE_MINUS_DST_ALPHA 0x00000080
#define GLS_DSTBLEND_BITS 0x000000f0

#define GLS_DEPTHMASK_TRUE 0x00000100
#define GLS_POLYMODE_LINE 0x00001000
#define GLS_DEPTHTEST_DISABLE 0x00010000
#define GLS_DEPTHFUNC_EQUAL 0x00020000

#define GLS_ATEST_GT_0 0x10000000
#define GLS_ATEST_LT_80 0x20000000
#define GLS_ATEST_GE_80 0x40000000
#define GLS_ATEST_BITS 0x70000000

#define GLS_DEFAULT GLS_DEPTHMASK_TRUE

struct glstate_t {
	int currenttextures[2]; // GL texture names bound per unit, as GL_Bind knows them
	int currenttmu;
	qboolean finishCalled; // the finish mark: no further glFinish wanted this frame
	int texEnv[2];
	int faceCulling;
	unsigned long glStateBits;
};

// ---- images ----------------------------------------------------------------------
#define MAX_DRAWIMAGES 2048

struct image_t {
	char imgName[MAX_QPATH];
	int width, height;             // source size
	int uploadWidth, uploadHeight; // size after resampling and picmip
	GLuint texnum;
	int internalFormat;
	qboolean mipmap;
	qboolean allowPicmip;
	int wrapClampMode;
};

// ---- the scene -------------------------------------------------------------------
// The back end's scene definition: the front end's copy of the refdef.
struct trRefdef_t {
	int x, y, width, height;
	float fov_x, fov_y;
	vec3_t vieworg;
	vec3_t viewaxis[3];
	int time;
	int rdflags;
	float floatTime;
	int numDrawSurfs;
};

struct orientationr_t {
	vec3_t origin;
	vec3_t axis[3];
	float modelMatrix[16];
};

// The view parameters of one 3D view.
struct viewParms_t {
	orientationr_t orientation;
	orientationr_t world;
	int viewportX, viewportY, viewportWidth, viewportHeight; // GL viewport, y from the bottom
	float fovX, fovY;
	float projectionMatrix[16];
	float zNear, zFar;
	int frameCount;
};

// ---- the tessellator ----------------------------------------------------------
#define SHADER_MAX_VERTEXES 1000
#define SHADER_MAX_INDEXES (6 * SHADER_MAX_VERTEXES)

typedef unsigned int glIndex_t;

struct shaderCommands_t {
	glIndex_t indexes[SHADER_MAX_INDEXES];
	vec4_t xyz[SHADER_MAX_VERTEXES];
	vec2_t texCoords[SHADER_MAX_VERTEXES];
	color4ub_t vertexColors[SHADER_MAX_VERTEXES];
	color4ub_t constantColor255[SHADER_MAX_VERTEXES]; // opaque white, set by R_Init
	image_t *image;        // texture of the pending surface
	unsigned long stateBits; // GL_State of the pending surface
	int numIndexes;
	int numVertexes;
};

extern shaderCommands_t tess;

// ---- render commands -------------------------------------------------------------
enum renderCommand_t {
	RC_END_OF_LIST,
	RC_SET_COLOR,
	RC_STRETCH_PIC,
	RC_DRAW_SURFS,
	RC_DRAW_BUFFER,
	RC_SWAP_BUFFERS,
	RC_SCREENSHOT,
	RC_VIDEOFRAME,
	RC_COLORMASK,
	RC_CLEARDEPTH
};

// Records lie back to back, each as long as its own type, with no padding;
// the list always has room for its end-of-list command. So a record may
// begin at any 4-byte offset: it is written and read only as a copy
// (R_AddCommand, RB_ReadCommand), never through a pointer of its own type.
#define MAX_RENDER_COMMANDS 0x40000

struct renderCommandList_t {
	byte cmds[MAX_RENDER_COMMANDS];
	int used;
};

struct setColorCommand_t {
	int commandId;
	float color[4];
};

struct drawBufferCommand_t {
	int commandId;
	int buffer;
};

struct stretchPicCommand_t {
	int commandId;
	image_t *image;
	float x, y;
	float w, h;
	float s1, t1;
	float s2, t2;
};

struct drawSurfsCommand_t {
	int commandId;
	trRefdef_t refdef;
	viewParms_t viewParms;
	drawSurf_t *drawSurfs;
	int numDrawSurfs;
};

struct swapBuffersCommand_t {
	int commandId;
};

struct screenshotCommand_t {
	int commandId;
	int x, y, width, height;
	char fileName[MAX_QPATH]; // under the base folder: "screenshots/shot0000.tga"
};

struct videoFrameCommand_t {
	int commandId;
	int width, height;
	byte *captureBuffer;
};

struct colorMaskCommand_t {
	int commandId;
	GLboolean rgba[4];
};

struct clearDepthCommand_t {
	int commandId;
};

// ---- frame slots ------------------------------------------------------------------
#define MAX_DRAWSURFS 0x1000

struct polyVert_t {
	vec3_t xyz;
	float st[2];
	byte modulate[4];
};

struct srfPoly_t {
	int surfaceType;
	int hShader;
	int fogIndex;
	int numVerts;
	polyVert_t *verts;
};

// One frame slot's data record. The polygon arrays follow it in the same
// hunk block.
struct backEndData_t {
	drawSurf_t drawSurfs[MAX_DRAWSURFS];
	renderCommandList_t commands;
	srfPoly_t *polys;
	polyVert_t *polyVerts;
};

extern backEndData_t *backEndData[2]; // slot 1 only with r_smp at start
extern int max_polys;
extern int max_polyverts;

// ---- back-end state -----------------------------------------------------------
struct backEndCounters_t {
	int c_surfaces, c_shaders, c_vertexes, c_indexes, c_totalIndexes;
	float c_overDraw; // stencil total of r_measureOverdraw
	int msec;         // the back end's frame time of its last list
};

struct backEndState_t {
	int smpFrame; // frame-slot index of the list being run
	trRefdef_t refdef;
	viewParms_t viewParms;
	backEndCounters_t pc;
	int is2D; // the 2D projection is set
	byte color2D[4];
	int bloomRun;   // the bloom pass has run this frame
	int sceneDrawn; // a 3D scene was drawn this frame
};

extern backEndState_t backEnd;

// ---- the renderer's global record -----------------------------------------------
#define FUNCTABLE_SIZE 1024
#define FOG_TABLE_SIZE 256

struct shader_t {
	char name[MAX_QPATH];
	int index;
	image_t *image;
	unsigned long stateBits;
};

struct skin_t {
	char name[MAX_QPATH];
	int numSurfaces;
	shader_t *surfaceShaders[1];
};

struct model_t {
	char name[MAX_QPATH];
	int index;
};

#define MAX_SHADERS 64
#define MAX_SKINS 16
#define MAX_MODELS 16

struct trGlobals_t {
	qboolean registered; // the renderer is up
	int visCount;
	int frameCount;
	int sceneCount;
	int smpFrame; // the front end's current frame slot

	image_t *defaultImage;
	image_t *whiteImage;
	image_t *images[MAX_DRAWIMAGES];
	int numImages;

	shader_t *defaultShader;
	shader_t *shaders[MAX_SHADERS];
	int numShaders;

	skin_t *skins[MAX_SKINS];
	int numSkins;

	model_t *models[MAX_MODELS];
	int numModels;

	int numFonts;

	float sinTable[FUNCTABLE_SIZE];
	float squareTable[FUNCTABLE_SIZE];
	float triangleTable[FUNCTABLE_SIZE];
	float sawToothTable[FUNCTABLE_SIZE];
	float inverseSawToothTable[FUNCTABLE_SIZE];
	float fogTable[FOG_TABLE_SIZE];
};

extern trGlobals_t tr;
extern glconfig_t glConfig;
extern glstate_t glState;

// ---- the renderer's own console variables -----------------------------------------
extern cvar_t *r_maxpolys;
extern cvar_t *r_maxpolyverts;
extern cvar_t *r_smp;
extern cvar_t *r_clear;
extern cvar_t *r_showImages;
extern cvar_t *r_measureOverdraw;
extern cvar_t *r_logFile;
extern cvar_t *r_drawBuffer;
extern cvar_t *r_finish;
extern cvar_t *r_fullscreen;
extern cvar_t *r_speeds;
extern cvar_t *r_picmip;
extern cvar_t *r_skipBackEnd;
extern cvar_t *r_offscreen;
extern cvar_t *r_mode;
extern cvar_t *r_customwidth;
extern cvar_t *r_customheight;
extern cvar_t *r_maxtexturesize;
extern cvar_t *cg_shadows;

// ---- engine render services ---------------------------------------------------------
// start-up steps that R_Init calls
void R_InitFogTable(void);
void R_NoiseInit(void);
void R_Register(void);
void R_ToggleSmpFrame(void);
void InitOpenGL(void);
void R_InitImages(void);
void R_InitShaders(void);
void R_InitSkins(void);
void R_ModelInit(void);
void R_InitFreeType(void);
void RE_Shutdown(qboolean destroyWindow);
void RE_BeginRegistration(void);

// images
image_t *R_CreateImage(const char *name, const byte *pic, int width, int height,
                       qboolean mipmap, qboolean allowPicmip, int wrapClampMode);
image_t *R_FindImage(const char *name); // the last image registered under name
void R_DeleteTextures(void);
void R_ImageList_f(void);

// GL state
void GL_Bind(image_t *image);
void GL_SelectTexture(int unit);
void GL_State(unsigned long stateVector);
// GL_Cull's modes: which faces are culled (two-sided: culling off)
enum cullType_t { CT_FRONT_SIDED, CT_BACK_SIDED, CT_TWO_SIDED };
void GL_Cull(int cullType);
void GL_SetDefaultState(void);

// back-end helpers the renderer calls
void RB_SetGL2D(void);
void RB_BeginSurface(image_t *image, unsigned long stateBits);
void RB_EndSurface(void);
void RB_RenderDrawSurfList(drawSurf_t *drawSurfs, int numDrawSurfs);
const void *RB_StretchPic(const void *data);
const void *RB_TakeScreenshotCmd(const void *data);
const void *RB_TakeVideoFrameCmd(const void *data);
void RB_ShowImages(void);
void RB_EndFrame(void);

// the front end
void *R_GetCommandBuffer(int bytes); // room for a record of this size, or nullptr
// Appends a copy of the record; qfalse when the list is full.
template <typename T> qboolean R_AddCommand(const T &record) {
	void *at = R_GetCommandBuffer(static_cast<int>(sizeof(T)));
	if (!at)
		return qfalse;
	memcpy(at, &record, sizeof(T));
	return qtrue;
}
// The record at data, copied out to an aligned local.
template <typename T> T RB_ReadCommand(const void *data) {
	T record;
	memcpy(&record, data, sizeof(T));
	return record;
}
void R_IssueRenderCommands(qboolean runPerformanceCounters);
void R_SyncRenderThread(void); // early issue in mid-frame
void R_PerformanceCounters(void);
void RE_BeginFrame(void);
void RE_EndFrame(int *frontEndMsec, int *backEndMsec);
void RE_SetColor(const float *rgba);
void RE_StretchPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                   image_t *image);
void RE_ClearScene(void);
void RE_AddDrawSurfToScene(const drawSurf_t *surf);
void RE_RenderScene(const refdef_t *fd);
void RE_TakeScreenshot(const char *qpath);
void RE_TakeVideoFrame(int width, int height, byte *captureBuffer);

// ---- the command loop, the handlers that carry the bloom, the start-up sequence ----
void RB_RunRenderCommands(const void *data);
const void *RB_DrawSurfsCommand(const void *data);
const void *RB_SwapBuffers(const void *data);
void R_Init(void);
