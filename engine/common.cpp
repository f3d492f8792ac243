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

static printHook_t printHook;
static errorHandler_t errorHandler;
static shutdownHook_t shutdownHook;
static int errorDepth;
static qboolean comInitialised;
static qboolean quitRequested;
static int exitStatus;

// The command line's '+' commands, each its words as the shell gave them.
struct consoleCommand_t {
	int first; // in consoleWords
	int count;
	qboolean refused; // a +set the early pass has already refused
};
static char **consoleWords;
static int numConsoleWords;
static consoleCommand_t *consoleCommands;
static int numConsoleCommands;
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

static void Com_FreeCommandLine(void) {
	for (int i = 0; i < numConsoleWords; i++)
		free(consoleWords[i]);
	free(consoleWords);
	free(consoleCommands);
	consoleWords = nullptr;
	consoleCommands = nullptr;
	numConsoleWords = 0;
	numConsoleCommands = 0;
}

// An argument that starts with '+' starts a command, named by the rest of
// it; the arguments up to the next such one are its words. The words are
// kept as they are, never read as text, so a quote, ';' or "//" in one
// stays in that word: the shell has already split them.
void Com_ParseCommandLine(int argc, const char *const *argv) {
	Com_FreeCommandLine();
	startupCommandsQueued = qfalse;
	if (argc <= 0 || !argv)
		return;

	consoleWords = static_cast<char **>(malloc(sizeof(char *) * argc));
	consoleCommands = static_cast<consoleCommand_t *>(malloc(sizeof(consoleCommand_t) * argc));
	consoleCommand_t *cmd = nullptr;
	for (int i = 0; i < argc; i++) {
		const char *arg = argv[i] ? argv[i] : "";
		if (arg[0] == '+') {
			cmd = &consoleCommands[numConsoleCommands++];
			*cmd = {numConsoleWords, 0, qfalse};
			arg++;
			if (!arg[0])
				continue; // "+ name": the name is the next argument
		} else if (!cmd) {
			continue; // nothing before the first '+' is a command
		}
		consoleWords[numConsoleWords++] = strdup(arg);
		cmd->count++;
	}
	// a '+' with no word behind it starts nothing
	int kept = 0;
	for (int i = 0; i < numConsoleCommands; i++)
		if (consoleCommands[i].count > 0)
			consoleCommands[kept++] = consoleCommands[i];
	numConsoleCommands = kept;
}

// Applies the command line's "set NAME VALUE" commands now, before the
// configuration is read or anything registered; with a match only that
// variable's. The command line may set variables that the console may not.
void Com_StartupVariable(const char *match) {
	for (int i = 0; i < numConsoleCommands; i++) {
		consoleCommand_t *cmd = &consoleCommands[i];
		const char *const *words = consoleWords + cmd->first;
		if (Q_stricmp(words[0], "set"))
			continue;
		const char *name = cmd->count > 1 ? words[1] : "";
		if (cmd->count < 3) {
			if (!match) {
				if (!name[0])
					Com_Printf("^3WARNING: +set without a variable name on the command line\n");
				else
					Com_Printf("^3WARNING: +set %s without a value on the command line\n", name);
				cmd->refused = qtrue;
			}
			continue;
		}
		if (match && Q_stricmp(name, match))
			continue;

		// several words make one value, as the console's set takes them
		size_t size = 0;
		for (int w = 2; w < cmd->count; w++)
			size += strlen(words[w]) + 1;
		char *value = static_cast<char *>(malloc(size));
		value[0] = 0;
		for (int w = 2; w < cmd->count; w++) {
			if (w > 2)
				strcat(value, " ");
			strcat(value, words[w]);
		}
		cvar_t *var = Cvar_FindVar(name);
		var = Cvar_Set2(name, value, (var && (var->flags & CVAR_INIT)) ? qtrue : qfalse);
		// said why once already; running it again in its place would repeat that
		if (!var || strcmp(var->string, value))
			cmd->refused = qtrue;
		free(value);
	}
}

// Queues every command of the command line in order, the +set commands
// too: they took effect early for what start-up reads, and run again in
// their place so that a later one changes what later frames draw.
qboolean Com_AddStartupCommands(void) {
	if (startupCommandsQueued)
		return qfalse;
	startupCommandsQueued = qtrue;

	qboolean added = qfalse;
	for (int i = 0; i < numConsoleCommands; i++) {
		const consoleCommand_t *cmd = &consoleCommands[i];
		if (cmd->refused)
			continue;
		Cbuf_AddArgs(cmd->count, consoleWords + cmd->first);
		added = qtrue;
	}
	return added;
}

void Com_Init(int argc, char **argv) {
	Com_Printf(STARTUP_BANNER, __DATE__, __TIME__);
	Com_Printf("%s\n", Q3_VERSION);

	Cvar_Init();
	Cmd_Init();

	Com_ParseCommandLine(argc - 1, argv + 1);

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
