// Weak stand-ins so the tree links while parts are missing; each real
// definition elsewhere replaces its stand-in.
#include "engine/render/tr_local.h"
#include "renderer/tr_backend.h"
#include "bloom/bloom_local.h"
#include <cstdlib>
#include <cstdio>

// Gives the engine, renderer, bloom and window-layer functions bodies that mostly do nothing or
// hand back a zero value. The weak attribute lets a strong definition of the same symbol win at
// link time without a duplicate-symbol error. For functions with C++ linkage the parameter types
// are part of that symbol, so a signature changed elsewhere has to change here too, or this body
// becomes a separate overload. An empty return {} value-initialises the result: 0 for a number,
// null for a pointer. The bodies share no state and do not call one another, so they need no order
// of calls.
__attribute__((weak)) void Com_Printf(const char *fmt, ...) { (void)fmt; }
__attribute__((weak)) void Com_DPrintf(const char *fmt, ...) {}
// Ends the process instead of returning, so code after a fatal error is not reached even with this
// body linked. Neither the code nor the message is printed, and abort() runs no atexit handlers or
// static destructors.
__attribute__((weak)) void Com_Error(int code, const char *fmt, ...) { (void)code; (void)fmt; abort(); }
__attribute__((weak)) void Com_SetErrorHandler(errorHandler_t handler) {}
__attribute__((weak)) void Com_SetPrintHook(printHook_t hook) {}
// A clock fixed at 0: the difference of two readings is 0, and a loop waiting for time to pass
// would not end.
__attribute__((weak)) int Sys_Milliseconds(void) { return {}; }
__attribute__((weak)) void Com_Init(int argc, char **argv) {}
__attribute__((weak)) void Com_Shutdown(void) {}
__attribute__((weak)) void Com_ParseCommandLine(const char *commandLine) {}
__attribute__((weak)) qboolean Com_AddStartupCommands(void) { return {}; }
__attribute__((weak)) void Com_StartupVariable(const char *match) {}
__attribute__((weak)) void Com_WriteConfiguration(void) {}
__attribute__((weak)) qboolean Com_QuitRequested(void) { return {}; }
__attribute__((weak)) void Com_RequestQuit(void) {}
__attribute__((weak)) void Cbuf_Init(void) {}
__attribute__((weak)) void Cbuf_AddText(const char *text) {}
__attribute__((weak)) void Cbuf_InsertText(const char *text) {}
__attribute__((weak)) void Cbuf_ExecuteText(int exec_when, const char *text) {}
__attribute__((weak)) void Cbuf_Execute(void) {}
__attribute__((weak)) int Cbuf_Waiting(void) { return {}; }
__attribute__((weak)) void Cmd_Init(void) {}
__attribute__((weak)) void Cmd_AddCommand(const char *cmd_name, xcommand_t function) {}
__attribute__((weak)) void Cmd_RemoveCommand(const char *cmd_name) {}
__attribute__((weak)) int Cmd_Argc(void) { return {}; }
// Null, not an empty string, so a caller must check Cmd_Argc, which gives 0 here, before it uses
// an argument as text.
__attribute__((weak)) const char * Cmd_Argv(int arg) { return {}; }
__attribute__((weak)) const char * Cmd_Args(void) { return {}; }
__attribute__((weak)) void Cmd_TokenizeString(const char *text) {}
__attribute__((weak)) void Cmd_ExecuteString(const char *text) {}
__attribute__((weak)) void Cvar_Init(void) {}
// The result is null, so a caller that reads ->integer through it straight away depends on a
// strong definition being linked.
__attribute__((weak)) cvar_t * Cvar_Get(const char *var_name, const char *value, int flags) { return {}; }
__attribute__((weak)) void Cvar_Set(const char *var_name, const char *value) {}
__attribute__((weak)) cvar_t * Cvar_Set2(const char *var_name, const char *value, qboolean force) { return {}; }
__attribute__((weak)) void Cvar_SetValue(const char *var_name, float value) {}
__attribute__((weak)) cvar_t * Cvar_FindVar(const char *var_name) { return {}; }
__attribute__((weak)) float Cvar_VariableValue(const char *var_name) { return {}; }
__attribute__((weak)) int Cvar_VariableIntegerValue(const char *var_name) { return {}; }
__attribute__((weak)) const char * Cvar_VariableString(const char *var_name) { return {}; }
__attribute__((weak)) qboolean Cvar_Command(void) { return {}; }
__attribute__((weak)) int Cvar_ParseInteger(const char *s) { return {}; }
__attribute__((weak)) float Cvar_ParseFloat(const char *s) { return {}; }
__attribute__((weak)) qboolean Cvar_ValidateName(const char *name) { return {}; }
__attribute__((weak)) void Cvar_WriteVariables(FILE *f) {}
__attribute__((weak)) void Cvar_Shutdown(void) {}
__attribute__((weak)) void Com_ExecConfigText(const char *text, const char *fileName) {}
__attribute__((weak)) qboolean Com_ReadConfiguration(void) { return {}; }
__attribute__((weak)) const char * FS_HomePath(void) { return {}; }
__attribute__((weak)) const char * FS_BuildOSPath(const char *qpath) { return {}; }
__attribute__((weak)) qboolean FS_CreatePath(const char *ospath) { return {}; }
__attribute__((weak)) qboolean FS_FileExists(const char *ospath) { return {}; }
__attribute__((weak)) void Hunk_Init(void) {}
__attribute__((weak)) void Hunk_Shutdown(void) {}
// R_AllocFrameSlot writes the polys and polyVerts pointers into its block without a null check, so
// R_Init needs an allocator that returns real memory.
__attribute__((weak)) void * Hunk_Alloc(int size, ha_pref preference) { return {}; }
__attribute__((weak)) void Hunk_Clear(void) {}
__attribute__((weak)) int Hunk_MemoryRemaining(void) { return {}; }
// RB_MeasureOverdraw has glReadPixels fill this block and then sums it, again with no null check.
__attribute__((weak)) void * Hunk_AllocateTempMemory(int size) { return {}; }
__attribute__((weak)) void Hunk_FreeTempMemory(void *buf) {}
__attribute__((weak)) int Hunk_AllocationCount(void) { return {}; }
__attribute__((weak)) void R_InitFogTable(void) {}
__attribute__((weak)) void R_NoiseInit(void) {}
// R_Init reads r_maxpolys, r_maxpolyverts and r_smp after this call, so those pointers must be set
// by the time it returns; this body sets none.
__attribute__((weak)) void R_Register(void) {}
__attribute__((weak)) void R_ToggleSmpFrame(void) {}
__attribute__((weak)) void InitOpenGL(void) {}
__attribute__((weak)) void R_InitImages(void) {}
__attribute__((weak)) void R_InitShaders(void) {}
__attribute__((weak)) void R_InitSkins(void) {}
__attribute__((weak)) void R_ModelInit(void) {}
__attribute__((weak)) void R_InitFreeType(void) {}
__attribute__((weak)) void RE_Shutdown(qboolean destroyWindow) {}
__attribute__((weak)) void RE_BeginRegistration(void) {}
__attribute__((weak)) image_t * R_CreateImage(const char *name, const byte *pic, int width, int height, qboolean mipmap, qboolean allowPicmip, int wrapClampMode) { return {}; }
__attribute__((weak)) image_t * R_FindImage(const char *name) { return {}; }
__attribute__((weak)) void R_DeleteTextures(void) {}
__attribute__((weak)) void GL_Bind(image_t *image) {}
__attribute__((weak)) void GL_SelectTexture(int unit) {}
// The strong definition is in tr_state.cpp. Without the weak attribute the two would clash at link
// time. The differing parameter name does not matter, as names are not part of the signature.
__attribute__((weak)) void GL_State(unsigned long stateVector) {}
__attribute__((weak)) void GL_Cull(int cullType) {}
__attribute__((weak)) void GL_SetDefaultState(void) {}
__attribute__((weak)) void RB_SetGL2D(void) {}
__attribute__((weak)) void RB_BeginSurface(image_t *image, unsigned long stateBits) {}
__attribute__((weak)) void RB_EndSurface(void) {}
__attribute__((weak)) void RB_RenderDrawSurfList(drawSurf_t *drawSurfs, int numDrawSurfs) {}
// RB_RunRenderCommands takes the result as the address of the next record and reads a command id
// from it at once, so a working handler must return a pointer past its own padded record, not
// null.
__attribute__((weak)) const void * RB_StretchPic(const void *data) { return {}; }
__attribute__((weak)) const void * RB_TakeScreenshotCmd(const void *data) { return {}; }
__attribute__((weak)) const void * RB_TakeVideoFrameCmd(const void *data) { return {}; }
__attribute__((weak)) void RB_ShowImages(void) {}
__attribute__((weak)) void GLimp_EndFrame(void) {}
__attribute__((weak)) void * R_GetCommandBuffer(int bytes) { return {}; }
__attribute__((weak)) void R_IssueRenderCommands(qboolean runPerformanceCounters) {}
__attribute__((weak)) void R_SyncRenderThread(void) {}
__attribute__((weak)) void R_PerformanceCounters(void) {}
__attribute__((weak)) void RE_BeginFrame(void) {}
// Writes to neither output, so the caller's two integers keep whatever they held before the call.
__attribute__((weak)) void RE_EndFrame(int *frontEndMsec, int *backEndMsec) {}
__attribute__((weak)) void RE_SetColor(const float *rgba) {}
__attribute__((weak)) void RE_StretchPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2, image_t *image) {}
__attribute__((weak)) void RE_ClearScene(void) {}
__attribute__((weak)) void RE_AddDrawSurfToScene(const drawSurf_t *surf) {}
__attribute__((weak)) void RE_RenderScene(const refdef_t *fd) {}
__attribute__((weak)) void RE_TakeScreenshot(const char *ospath) {}
__attribute__((weak)) void RE_TakeVideoFrame(int width, int height, byte *captureBuffer) {}
__attribute__((weak)) void GLimp_Init(void) {}
__attribute__((weak)) void GLimp_Shutdown(void) {}
__attribute__((weak)) void GLimp_SwapBuffers(void) {}
__attribute__((weak)) int CL_VideoFramesWritten(void) { return {}; }
__attribute__((weak)) void RB_RunRenderCommands(const void *data) {}
__attribute__((weak)) const void * RB_DrawSurfsCommand(const void *data) { return {}; }
// The version in tr_backend.cpp replaces this one and returns data + 4, the record after the swap
// command.
__attribute__((weak)) const void * RB_SwapBuffers(const void *data) { return {}; }
__attribute__((weak)) void R_Init(void) {}
__attribute__((weak)) void R_BloomRegister(void) {}
// The command loop calls this before each stretched picture and before the buffer swap, so with an
// empty body the frame goes on without a glow.
__attribute__((weak)) void R_BloomPass(void) {}
__attribute__((weak)) void R_BloomReset(void) {}
__attribute__((weak)) void R_InitBloomTextures(void) {}
__attribute__((weak)) void R_BloomDiamondBlur(void) {}
__attribute__((weak)) int R_BloomPowerOfTwo(int n) { return {}; }
// Leaves the table as it was; an entry that is null beforehand is still null when the renderer
// calls through it.
__attribute__((weak)) void R_FillEngineImports(refimport_t *imports) {}
__attribute__((weak)) refexport_t * GetRefAPI(int apiVersion, refimport_t *rimp) { return {}; }
// Reports failure, so a caller that checks the result does not take a window to be open.
__attribute__((weak)) qboolean GLimp_SDLInit(int width, int height, qboolean fullscreen) { return qfalse; }
__attribute__((weak)) void GLimp_SDLShutdown(void) {}
__attribute__((weak)) void GLimp_SDLSwapBuffers(void) {}
__attribute__((weak)) qboolean GLimp_SDLSetFullscreen(qboolean fullscreen) { return qfalse; }
__attribute__((weak)) void GLimp_SDLPumpEvents(void) {}
