// The engine's own services: console, error exit, clock, commands, console
// variables, configuration, file paths and memory.
#pragma once

#include <climits>
#include <cstdio>

#include <sys/stat.h>

#include "engine/q_shared.h"

// ---- product settings ---------------------------------------------------------
#define Q3_VERSION "morvanta 1.35"
#define PRODUCT_NAME "Morvanta"
#define CLIENT_WINDOW_TITLE "Morvanta"
#define HOMEPATH_NAME ".morvanta"
#define BASEGAME "basemv"
#define GAMENAME_FOR_MASTER "Morvanta"
#define PROTOCOL_VERSION 70
#define CONFIG_NAME "q3config.cfg"
#define STARTUP_BANNER "Linux " PRODUCT_NAME " Full Executable  [%s %s]\n" // build date, time

// ---- common ----------------------------------------------------------------

// The longest console message: room for two of the longest paths.
#define MAXPRINTMSG (2 * PATH_MAX)
void Com_Printf(const char *fmt, ...) Q_PRINTF(1, 2);
void Com_DPrintf(const char *fmt, ...) Q_PRINTF(1, 2);
// Prints the message, shuts the client down and ends the process with a
// non-zero status. Tests may install a handler that leaves by longjmp.
void Com_Error(int code, const char *fmt, ...) Q_PRINTF(2, 3) Q_NORETURN;
typedef void (*errorHandler_t)(int code, const char *message);
void Com_SetErrorHandler(errorHandler_t handler); // nullptr restores the exit
// Called by the error exit after the configuration is written, to close what
// the client opened (the renderer and its window).
typedef void (*shutdownHook_t)(void);
void Com_SetShutdownHook(shutdownHook_t hook);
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
// The status a run that quits ends with: 0 unless something the user asked
// for failed. The highest status given wins.
void Com_SetExitStatus(int status);
int Com_ExitStatus(void);
// SIGINT, SIGTERM and SIGHUP: the first is noted for the frame loop to quit
// on (Com_QuitSignal gives its number, 0 before any), a second ends the
// process at once with status 128 + its number.
void Com_CatchQuitSignals(void);
int Com_QuitSignal(void);

// ---- command buffer and commands ------------------------------------------
typedef void (*xcommand_t)(void);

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
// Longest name and text: any path the system accepts fits in a value. Every
// line the configuration writer makes ("seta NAME "VALUE"") fits in one that
// its reader takes.
#define CVAR_MAX_NAME (MAX_QPATH - 1)
#define CVAR_MAX_VALUE (PATH_MAX - 1)
#define CONFIG_MAX_LINE (CVAR_MAX_NAME + CVAR_MAX_VALUE + 16)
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
// From now on a set (other than the code's own) whose integer value falls
// outside [min, max] is refused with a console line and changes nothing,
// so such a value is never saved either.
void Cvar_SetRange(cvar_t *var, int min, int max);
// Writes "seta NAME "VALUE"" for every archived variable (pending text for a
// latched change).
void Cvar_WriteVariables(FILE *f);
void Cvar_Shutdown(void); // forgets every variable (tests)

// ---- configuration file ----------------------------------------------------
// Reads a configuration text: seta/set lines and comments; a bad line warns.
void Com_ExecConfigText(const char *text, const char *fileName);
qboolean Com_ReadConfiguration(void);

// ---- files ---------------------------------------------------------------------
const char *FS_HomePath(void); // fs_homepath, default $HOME/.morvanta
// fs_homepath with its default, before the command line may set it.
void FS_RegisterHome(void);
// The home as given, made when missing; a home the system cannot use (longer
// than it takes, not makeable as a folder) ends the start with one line and
// nothing made anywhere.
void FS_InitHome(void);
// <home>/basemv/<qpath> as text, for messages; nullptr (with a console line)
// for a name that would leave the base folder.
const char *FS_BuildOSPath(const char *qpath);

// The files below the home. The home is used as given (it may be a link the
// user made); below it nothing follows a link when writing, neither at the
// file's name nor at a folder on the way. Paths are relative to the home
// ("basemv/q3config.cfg"); the functions that take a qpath add "basemv/".
// Failures return an errno value (0 for success); a folder in the way or
// one that cannot be made also gives a console line.
// A descriptor, or -1 with errno. A link is followed, as reading through it
// changes nothing, and a FIFO does not block: the caller looks at what it got.
int FS_OpenRead(const char *path);
// Whatever is at the name, not following a link; qfalse when nothing is.
qboolean FS_PathEntry(const char *path, struct stat *st);
qboolean FS_FileExists(const char *qpath); // anything at <home>/basemv/<qpath>
int FS_WriteAll(int fd, const void *data, size_t len);

// A file that replaces what is at its name: written as a new file in the
// same folder that gets a unique temporary name, exclusively, and is renamed
// over the old one only when whole. A failure at any point leaves the old
// file as it was and nothing beside it.
struct fsReplacement_t {
	int folder;      // the file's folder
	int fd;          // the new file, open for writing
	qboolean named;  // the new file has its temporary name
	char name[NAME_MAX + 1];
	char temp[NAME_MAX + 1];
};
int FS_BeginReplace(const char *path, fsReplacement_t *r);
// Puts the new file in place; its descriptor stays open for the caller to
// write on or close. On failure everything is undone.
int FS_FinishReplace(fsReplacement_t *r);
void FS_AbandonReplace(fsReplacement_t *r);
// The steps above in one: the file replaced by data. With keepFd the new
// file's descriptor is handed over open, for a file that grows on in place.
int FS_ReplaceFile(const char *path, const void *data, size_t len, int *keepFd);
int FS_WriteFile(const char *qpath, const void *data, int len);

// ---- video capture -------------------------------------------------------------
// Appends one frame to <home>/basemv/videos/capture.raw (started afresh with
// the run's first frame); a failure gives a console warning.
void Com_WriteVideoFrame(const byte *rgba, int bytes);
int Com_VideoFramesWritten(void); // frames written so far (tests read the count)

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
