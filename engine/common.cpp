// Console print, the fatal error exit, the clock and the start-up sequence
// with its command line.
#include "engine/qcommon.h"

#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#define MAXPRINTMSG 8192
#define MAX_CONSOLE_LINES 32

static printHook_t printHook;
static errorHandler_t errorHandler;
static shutdownHook_t shutdownHook;
static int errorDepth;
static qboolean comInitialised;
static qboolean quitRequested;
static int exitStatus;

// The command line, split into its '+' commands.
static char consoleLines[MAX_CONSOLE_LINES][MAX_STRING_CHARS];
static int numConsoleLines;
static qboolean startupCommandsQueued;

static void Com_Output(const char *text) {
	fputs(text, stdout);
	fflush(stdout);
	if (printHook)
		printHook(text);
}

static void Com_VPrintf(const char *fmt, va_list ap) {
	char msg[MAXPRINTMSG];
	vsnprintf(msg, sizeof(msg), fmt, ap);
	Com_Output(msg);
}

void Com_Printf(const char *fmt, ...) {
	va_list ap;
	va_start(ap, fmt);
	Com_VPrintf(fmt, ap);
	va_end(ap);
}

void Com_DPrintf(const char *fmt, ...) {
	if (!Cvar_VariableIntegerValue("developer"))
		return;
	va_list ap;
	va_start(ap, fmt);
	Com_VPrintf(fmt, ap);
	va_end(ap);
}

void Com_SetPrintHook(printHook_t hook) { printHook = hook; }

// A handler leaves Com_Error by longjmp, past the guard's reset; installing
// one (as every trap does) is the point where the last error is over.
void Com_SetErrorHandler(errorHandler_t handler) {
	errorHandler = handler;
	errorDepth = 0;
}

void Com_SetShutdownHook(shutdownHook_t hook) { shutdownHook = hook; }

void Com_Error(int code, const char *fmt, ...) {
	char msg[MAXPRINTMSG];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(msg, sizeof(msg), fmt, ap);
	va_end(ap);

	// An error raised by the handler or while shutting down must not loop.
	if (errorDepth > 0) {
		Com_Printf("ERROR: recursive error: %s\n", msg);
		fflush(stdout);
		_Exit(1);
	}
	errorDepth++;

	size_t len = strlen(msg);
	Com_Printf("ERROR: %s%s", msg, (len && msg[len - 1] == '\n') ? "" : "\n");

	if (errorHandler)
		errorHandler(code, msg);

	if (comInitialised)
		Com_WriteConfiguration();
	if (shutdownHook)
		shutdownHook();
	fflush(stdout);
	exit(1);
}

int Sys_Milliseconds(void) {
	using clock = std::chrono::steady_clock;
	static const clock::time_point base = clock::now();
	long long ms =
	    std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - base).count();
	// Wraps after 49 days like a 32-bit tick counter; callers subtract unsigned.
	return static_cast<int>(static_cast<unsigned int>(ms));
}

qboolean Com_QuitRequested(void) { return quitRequested; }

void Com_RequestQuit(void) { quitRequested = qtrue; }

void Com_SetExitStatus(int status) {
	if (status > exitStatus)
		exitStatus = status;
}

int Com_ExitStatus(void) { return exitStatus; }

// ---- quit signals -------------------------------------------------------------

static volatile sig_atomic_t quitSignal;

// The first signal is only noted: the frame loop quits at the end of the
// frame, so the configuration is saved. A second one means the client did
// not get there (stuck inside a frame) and ends it at once.
static void Com_QuitSignalHandler(int sig) {
	if (quitSignal)
		_exit(128 + sig);
	quitSignal = sig;
}

void Com_CatchQuitSignals(void) {
	static const int signals[] = {SIGINT, SIGTERM, SIGHUP};
	struct sigaction sa = {};
	sa.sa_handler = Com_QuitSignalHandler;
	sigemptyset(&sa.sa_mask);
	for (int sig : signals)
		sigaddset(&sa.sa_mask, sig);
	// interrupted reads and writes carry on instead of failing with EINTR
	sa.sa_flags = SA_RESTART;
	for (int sig : signals) {
		struct sigaction old = {};
		// a signal ignored by whoever started the client (nohup) stays ignored
		if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
			continue;
		sigaction(sig, &sa, nullptr);
	}
}

int Com_QuitSignal(void) { return quitSignal; }

// ---- command line -----------------------------------------------------------

static void Com_AddConsoleLine(const char *start, size_t len) {
	while (len > 0 && static_cast<unsigned char>(*start) <= ' ') {
		start++;
		len--;
	}
	while (len > 0 && static_cast<unsigned char>(start[len - 1]) <= ' ')
		len--;
	if (len == 0)
		return;
	if (numConsoleLines == MAX_CONSOLE_LINES) {
		Com_Printf("^3WARNING: more than %i commands on the command line, \"%.*s\" ignored\n",
		           MAX_CONSOLE_LINES, static_cast<int>(len < 64 ? len : 64), start);
		return;
	}
	if (len >= MAX_STRING_CHARS) {
		Com_Printf("^3WARNING: command-line command of %zu characters ignored (limit %i)\n", len,
		           MAX_STRING_CHARS - 1);
		return;
	}
	memcpy(consoleLines[numConsoleLines], start, len);
	consoleLines[numConsoleLines][len] = 0;
	numConsoleLines++;
}

// A '+' starts a command only at the start of a token outside quotes, so
// values such as "a+b" survive.
void Com_ParseCommandLine(const char *commandLine) {
	numConsoleLines = 0;
	startupCommandsQueued = qfalse;
	if (!commandLine)
		return;

	const char *p = commandLine;
	const char *lineStart = nullptr;
	qboolean inQuote = qfalse;
	qboolean atTokenStart = qtrue;
	for (; *p; p++) {
		unsigned char c = static_cast<unsigned char>(*p);
		if (c == '"')
			inQuote = !inQuote;
		if (!inQuote && (c == '\n' || c == '\r')) {
			if (lineStart)
				Com_AddConsoleLine(lineStart, p - lineStart);
			lineStart = nullptr;
			atTokenStart = qtrue;
			continue;
		}
		if (!inQuote && c == '+' && atTokenStart) {
			if (lineStart)
				Com_AddConsoleLine(lineStart, p - lineStart);
			lineStart = p + 1;
			atTokenStart = qfalse;
			continue;
		}
		atTokenStart = (!inQuote && c <= ' ') ? qtrue : qfalse;
	}
	if (lineStart)
		Com_AddConsoleLine(lineStart, p - lineStart);
}

// Applies the command line's "set NAME VALUE" lines; with a match only that
// variable's. The command line may set variables that the console may not.
void Com_StartupVariable(const char *match) {
	for (int i = 0; i < numConsoleLines; i++) {
		Cmd_TokenizeString(consoleLines[i]);
		if (Q_stricmp(Cmd_Argv(0), "set"))
			continue;
		const char *name = Cmd_Argv(1);
		if (Cmd_Argc() < 3) {
			if (!match) {
				if (!name[0])
					Com_Printf("^3WARNING: +set without a variable name on the command line\n");
				else
					Com_Printf("^3WARNING: +set %s without a value on the command line\n", name);
			}
			continue;
		}
		if (match && Q_stricmp(name, match))
			continue;

		char value[MAX_STRING_CHARS];
		value[0] = 0;
		for (int a = 2; a < Cmd_Argc(); a++) {
			if (a > 2)
				strncat(value, " ", sizeof(value) - strlen(value) - 1);
			strncat(value, Cmd_Argv(a), sizeof(value) - strlen(value) - 1);
		}
		char varName[MAX_STRING_CHARS];
		Q_strncpyz(varName, name, sizeof(varName));

		cvar_t *var = Cvar_FindVar(varName);
		Cvar_Set2(varName, value, (var && (var->flags & CVAR_INIT)) ? qtrue : qfalse);
	}
}

qboolean Com_AddStartupCommands(void) {
	if (startupCommandsQueued)
		return qfalse;
	startupCommandsQueued = qtrue;

	qboolean added = qfalse;
	for (int i = 0; i < numConsoleLines; i++) {
		Cmd_TokenizeString(consoleLines[i]);
		if (!Q_stricmp(Cmd_Argv(0), "set"))
			continue;
		Cbuf_AddText(consoleLines[i]);
		Cbuf_AddText("\n");
		added = qtrue;
	}
	return added;
}

// Arguments with blanks were one word to the shell; quoting keeps them one.
static void Com_JoinArguments(int argc, char **argv, char *out, size_t size) {
	out[0] = 0;
	for (int i = 1; i < argc; i++) {
		if (!argv[i])
			continue;
		qboolean quote = (strpbrk(argv[i], " \t") && !strchr(argv[i], '"')) ? qtrue : qfalse;
		size_t need = strlen(out) + strlen(argv[i]) + (quote ? 2 : 0) + (i > 1 ? 1 : 0);
		if (need >= size) {
			Com_Printf("^3WARNING: command line longer than %zu characters, the rest is ignored\n",
			           size - 1);
			return;
		}
		if (i > 1)
			strcat(out, " ");
		if (quote)
			strcat(out, "\"");
		strcat(out, argv[i]);
		if (quote)
			strcat(out, "\"");
	}
}

void Com_Init(int argc, char **argv) {
	Com_Printf(STARTUP_BANNER, __DATE__, __TIME__);
	Com_Printf("%s\n", Q3_VERSION);

	Cvar_Init();
	Cmd_Init();

	static char commandLine[BIG_INFO_STRING];
	Com_JoinArguments(argc, argv, commandLine, sizeof(commandLine));
	Com_ParseCommandLine(commandLine);

	Cvar_Get("developer", "0", CVAR_TEMP);

	// The configuration file lives under the home folder, so a home folder
	// given on the command line has to be in place before it is looked for.
	FS_RegisterHome();
	Com_StartupVariable("fs_homepath");
	FS_InitHome();
	Com_ReadConfiguration();
	Com_StartupVariable(nullptr);

	Cvar_Get("com_hunkMegs", "128", CVAR_LATCH | CVAR_ARCHIVE);
	Hunk_Init();
	Cmd_AddCommand("meminfo", Hunk_Meminfo_f);

	comInitialised = qtrue;
}

void Com_Shutdown(void) {
	if (!comInitialised)
		return;
	Com_WriteConfiguration();
	comInitialised = qfalse;
}
