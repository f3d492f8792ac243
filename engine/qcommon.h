// The engine's own services: console, error exit, clock, commands, console
// variables, configuration, file paths and memory.
#pragma once

#include <cstdio>

#include "engine/q_shared.h"

// ---- common ----------------------------------------------------------------
#define Q3_VERSION "morvanta 1.35"
#define PRODUCT_NAME "Morvanta"
#define CLIENT_WINDOW_TITLE "Morvanta"
#define HOMEPATH_NAME ".morvanta"
#define BASEGAME "basemv"
#define GAMENAME_FOR_MASTER "Morvanta"
#define PROTOCOL_VERSION 70
#define CONFIG_NAME "q3config.cfg"

void Com_Printf(const char *fmt, ...) Q_PRINTF(1, 2);
void Com_DPrintf(const char *fmt, ...) Q_PRINTF(1, 2);
// Prints the message, shuts the client down and ends the process with a
// non-zero status. Tests may install a handler that leaves by longjmp.
void Com_Error(int code, const char *fmt, ...) Q_PRINTF(2, 3) Q_NORETURN;
typedef void (*errorHandler_t)(int code, const char *message);
void Com_SetErrorHandler(errorHandler_t handler); // nullptr restores the exit
// Console output is mirrored to this hook when set (tests read it back).
typedef void (*printHook_t)(const char *text);
void Com_SetPrintHook(printHook_t hook);

int Sys_Milliseconds(void);

// Startup: parses the command line into commands, reads the configuration and
// applies the command line's +set lines after it.
void Com_Init(int argc, char **argv);
void Com_Shutdown(void); // writes the configuration
// The arguments after the program's name.
void Com_ParseCommandLine(int argc, const char *const *argv);
qboolean Com_AddStartupCommands(void); // queues the +commands, +set among them
void Com_StartupVariable(const char *match);
void Com_WriteConfiguration(void);
qboolean Com_QuitRequested(void);
void Com_RequestQuit(void);
// SIGINT, SIGTERM and SIGHUP: the first is noted for the frame loop to quit
// on (Com_QuitSignal gives its number, 0 before any), a second ends the
// process at once with status 128 + its number.
void Com_CatchQuitSignals(void);
int Com_QuitSignal(void);

// ---- command buffer and commands ------------------------------------------
typedef void (*xcommand_t)(void);

void Cbuf_Init(void);
void Cbuf_AddText(const char *text);
// Queues one command made of these words as they are: no quote, ';' or "//"
// in a word is read.
void Cbuf_AddArgs(int argc, const char *const *argv);
void Cbuf_InsertText(const char *text);
void Cbuf_ExecuteText(int exec_when, const char *text);
void Cbuf_Execute(void); // runs until empty or a wait
int Cbuf_Waiting(void);  // frames still to wait
void Cbuf_Clear(void);   // drops queued text and any wait (tests, fuzzers)

void Cmd_Init(void);
void Cmd_AddCommand(const char *cmd_name, xcommand_t function);
void Cmd_RemoveCommand(const char *cmd_name);
int Cmd_Argc(void);
const char *Cmd_Argv(int arg);
const char *Cmd_Args(void);
void Cmd_TokenizeString(const char *text);
void Cmd_ExecuteString(const char *text);

// ---- console variables -----------------------------------------------------
void Cvar_Init(void);
cvar_t *Cvar_Get(const char *var_name, const char *value, int flags);
void Cvar_Set(const char *var_name, const char *value);
cvar_t *Cvar_Set2(const char *var_name, const char *value, qboolean force);
void Cvar_SetValue(const char *var_name, float value);
cvar_t *Cvar_FindVar(const char *var_name);
float Cvar_VariableValue(const char *var_name);
int Cvar_VariableIntegerValue(const char *var_name);
const char *Cvar_VariableString(const char *var_name);
qboolean Cvar_Command(void); // a console line that names a variable
// The integer and float values derived from a text (also used by the fuzzer).
int Cvar_ParseInteger(const char *s);
float Cvar_ParseFloat(const char *s);
qboolean Cvar_ValidateName(const char *name);
// Writes "seta NAME "VALUE"" for every archived variable (pending text for a
// latched change).
void Cvar_WriteVariables(FILE *f);
void Cvar_Shutdown(void); // forgets every variable (tests)

// ---- configuration file ----------------------------------------------------
// Reads a configuration text: seta/set lines and comments; a bad line warns.
void Com_ExecConfigText(const char *text, const char *fileName);
qboolean Com_ReadConfiguration(void);

// ---- file paths --------------------------------------------------------------
const char *FS_HomePath(void); // fs_homepath, default $HOME/.morvanta
// <home>/basemv/<qpath>; nullptr (with a console line) for a name that would
// leave the base folder.
const char *FS_BuildOSPath(const char *qpath);
qboolean FS_CreatePath(const char *ospath); // makes the folders above a file
qboolean FS_FileExists(const char *ospath);

// ---- memory -------------------------------------------------------------------
void Hunk_Init(void); // sizes the hunk from com_hunkMegs
void Hunk_Shutdown(void);
void *Hunk_Alloc(int size, ha_pref preference);
void Hunk_Clear(void);
int Hunk_MemoryRemaining(void);
void *Hunk_AllocateTempMemory(int size);
void Hunk_FreeTempMemory(void *buf);
// counts for benchmarks: every block taken from the hunk or temporary memory
int Hunk_AllocationCount(void);
// meminfo: the hunk's use, open temporary blocks and the resident memory
void Hunk_Meminfo_f(void);
long long Sys_ResidentKilobytes(void); // -1 when unknown
