// Basic types and helpers shared by every module of the client.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

typedef unsigned char byte;
typedef int qboolean;
enum { qfalse = 0, qtrue = 1 };

typedef float vec_t;
typedef vec_t vec2_t[2];
typedef vec_t vec3_t[3];
typedef vec_t vec4_t[4];
typedef byte color4ub_t[4];

#define MAX_STRING_CHARS 1024
#define MAX_STRING_TOKENS 1024
#define MAX_QPATH 64
#define MAX_OSPATH 256
#define BIG_INFO_STRING 8192

// console variable flags
#define CVAR_ARCHIVE 0x0001
#define CVAR_INIT 0x0010 // only settable from the command line
#define CVAR_LATCH 0x0020 // change held back until the next Cvar_Get
#define CVAR_ROM 0x0040 // read only
#define CVAR_USER_CREATED 0x0080 // made by set, not by the code
#define CVAR_TEMP 0x0100

struct cvar_t {
	char *name;
	char *string;
	char *resetString;   // the default given by the code
	char *latchedString; // pending text of a latched change, or nullptr
	int flags;
	qboolean modified;
	int modificationCount;
	float value;  // the text read as a number; 0 when not finite
	int integer;  // the text's leading decimal integer, saturated to 32 bits
	qboolean ranged; // a set must keep integer within [rangeMin, rangeMax]
	int rangeMin, rangeMax;
	cvar_t *next;
	cvar_t *hashNext;
};

// print levels of the renderer's print
enum printParm_t { PRINT_ALL, PRINT_DEVELOPER, PRINT_WARNING, PRINT_ERROR };

// error levels of the fatal error exit
enum errorParm_t { ERR_FATAL, ERR_DROP, ERR_SERVERDISCONNECT, ERR_DISCONNECT, ERR_NEED_CD };

// where Hunk_Alloc takes its block from
enum ha_pref { h_high, h_low, h_dontcare };

// when Cbuf_ExecuteText runs its text
enum cbufExec_t { EXEC_NOW, EXEC_INSERT, EXEC_APPEND };

#if defined(__GNUC__)
#define Q_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#define Q_NORETURN __attribute__((noreturn))
#else
#define Q_PRINTF(fmt, args)
#define Q_NORETURN
#endif

int Q_stricmp(const char *s1, const char *s2);
void Q_strncpyz(char *dest, const char *src, int destsize);
int Com_sprintf(char *dest, int size, const char *fmt, ...) Q_PRINTF(3, 4);
const char *va(const char *format, ...) Q_PRINTF(1, 2);
