// The command buffer, the tokenizer and the console commands.
#include "engine/qcommon.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define MAX_CMD_BUFFER 65536
#define MAX_CMD_LINE BIG_INFO_STRING

// ---- command buffer -----------------------------------------------------------

static char cmdText[MAX_CMD_BUFFER];
static int cmdTextSize;
static int cmdWait;

void Cbuf_AddText(const char *text) {
	if (!text)
		return;
	size_t len = strlen(text);
	if (len > static_cast<size_t>(MAX_CMD_BUFFER - cmdTextSize)) {
		Com_Printf("^3WARNING: Cbuf_AddText: overflow, text dropped\n");
		return;
	}
	memcpy(cmdText + cmdTextSize, text, len);
	cmdTextSize += static_cast<int>(len);
}

// Puts the text in front of what is queued, as its own line; qfalse (and
// nothing queued) when it does not fit.
static qboolean Cbuf_Insert(const char *text, size_t len) {
	if (len + 1 > static_cast<size_t>(MAX_CMD_BUFFER - cmdTextSize))
		return qfalse;
	memmove(cmdText + len + 1, cmdText, cmdTextSize);
	memcpy(cmdText, text, len);
	cmdText[len] = '\n';
	cmdTextSize += static_cast<int>(len) + 1;
	return qtrue;
}

void Cbuf_InsertText(const char *text) {
	if (!text)
		return;
	if (!Cbuf_Insert(text, strlen(text)))
		Com_Printf("^3WARNING: Cbuf_InsertText: overflow, text dropped\n");
}

void Cbuf_ExecuteText(int exec_when, const char *text) {
	switch (exec_when) {
	case EXEC_NOW:
		if (text && text[0])
			Cmd_ExecuteString(text);
		else
			Cbuf_Execute();
		break;
	case EXEC_INSERT:
		Cbuf_InsertText(text);
		break;
	case EXEC_APPEND:
		Cbuf_AddText(text);
		break;
	default:
		Com_Printf("^3WARNING: Cbuf_ExecuteText: bad exec_when %i\n", exec_when);
		break;
	}
}

int Cbuf_Waiting(void) { return cmdWait; }

void Cbuf_Clear(void) {
	cmdTextSize = 0;
	cmdWait = 0;
}

// Called once per frame: a pending wait uses up one frame here.
void Cbuf_Execute(void) {
	if (cmdWait > 0) {
		cmdWait--;
		if (cmdWait > 0)
			return;
	}

	static char line[MAX_CMD_LINE];
	while (cmdTextSize > 0 && cmdWait == 0) {
		// A line ends at a newline, or at ';' outside quotes and comments.
		int i;
		qboolean inQuote = qfalse;
		qboolean inComment = qfalse;
		for (i = 0; i < cmdTextSize; i++) {
			char c = cmdText[i];
			if (c == '\n' || c == '\r')
				break;
			if (inComment)
				continue;
			if (c == '"')
				inQuote = !inQuote;
			else if (!inQuote && c == '/' && i + 1 < cmdTextSize && cmdText[i + 1] == '/')
				inComment = qtrue;
			else if (!inQuote && c == ';')
				break;
		}

		qboolean tooLong = i >= MAX_CMD_LINE ? qtrue : qfalse;
		if (!tooLong) {
			memcpy(line, cmdText, i);
			line[i] = 0;
		}

		// Taken out before it runs, since a command may insert text.
		if (i == cmdTextSize) {
			cmdTextSize = 0;
		} else {
			i++;
			cmdTextSize -= i;
			memmove(cmdText, cmdText + i, cmdTextSize);
		}

		if (tooLong)
			Com_Printf("^3WARNING: command of more than %i characters ignored\n", MAX_CMD_LINE - 1);
		else
			Cmd_ExecuteString(line);
	}
}

// ---- tokenizer ------------------------------------------------------------------

static int cmdArgc;
static char *cmdArgv[MAX_STRING_TOKENS];
// Each token is at most as long as the text and ends with its own NUL.
static char cmdTokenized[2 * MAX_CMD_LINE];
static char cmdArgs[MAX_CMD_LINE];

int Cmd_Argc(void) { return cmdArgc; }

const char *Cmd_Argv(int arg) {
	if (arg < 0 || arg >= cmdArgc)
		return "";
	return cmdArgv[arg];
}

const char *Cmd_Args(void) {
	cmdArgs[0] = 0;
	for (int i = 1; i < cmdArgc; i++) {
		if (i > 1)
			strncat(cmdArgs, " ", sizeof(cmdArgs) - strlen(cmdArgs) - 1);
		strncat(cmdArgs, cmdArgv[i], sizeof(cmdArgs) - strlen(cmdArgs) - 1);
	}
	return cmdArgs;
}

// Blanks separate tokens, quotes group them, "//" ends the line.
void Cmd_TokenizeString(const char *text) {
	cmdArgc = 0;
	if (!text)
		return;

	size_t len = strnlen(text, MAX_CMD_LINE);
	if (len >= MAX_CMD_LINE) {
		Com_Printf("^3WARNING: command of more than %i characters ignored\n", MAX_CMD_LINE - 1);
		return;
	}

	const char *p = text;
	const char *end = text + len;
	char *out = cmdTokenized;
	while (cmdArgc < MAX_STRING_TOKENS) {
		while (p < end && static_cast<unsigned char>(*p) <= ' ')
			p++;
		if (p >= end)
			return;
		if (p[0] == '/' && p + 1 < end && p[1] == '/')
			return;

		cmdArgv[cmdArgc++] = out;
		if (*p == '"') {
			p++;
			while (p < end && *p != '"')
				*out++ = *p++;
			*out++ = 0;
			if (p < end)
				p++;
			continue;
		}
		while (p < end && static_cast<unsigned char>(*p) > ' ') {
			if (*p == '"')
				break;
			if (p[0] == '/' && p + 1 < end && p[1] == '/')
				break;
			*out++ = *p++;
		}
		*out++ = 0;
	}
}

// ---- commands ---------------------------------------------------------------------

struct cmdFunction_t {
	char *name;
	xcommand_t function;
	cmdFunction_t *next;
};

static cmdFunction_t *cmdFunctions;

void Cmd_AddCommand(const char *cmd_name, xcommand_t function) {
	if (!cmd_name || !cmd_name[0])
		return;
	for (cmdFunction_t *cmd = cmdFunctions; cmd; cmd = cmd->next) {
		if (!Q_stricmp(cmd_name, cmd->name)) {
			if (function)
				Com_Printf("Cmd_AddCommand: %s already defined\n", cmd_name);
			return;
		}
	}
	cmdFunction_t *cmd = static_cast<cmdFunction_t *>(malloc(sizeof(cmdFunction_t)));
	cmd->name = strdup(cmd_name);
	cmd->function = function;
	cmd->next = cmdFunctions;
	cmdFunctions = cmd;
}

void Cmd_RemoveCommand(const char *cmd_name) {
	if (!cmd_name)
		return;
	for (cmdFunction_t **back = &cmdFunctions; *back; back = &(*back)->next) {
		cmdFunction_t *cmd = *back;
		if (!Q_stricmp(cmd_name, cmd->name)) {
			*back = cmd->next;
			free(cmd->name);
			free(cmd);
			return;
		}
	}
}

void Cmd_ExecuteString(const char *text) {
	Cmd_TokenizeString(text);
	if (!Cmd_Argc())
		return;

	for (cmdFunction_t **back = &cmdFunctions; *back; back = &(*back)->next) {
		cmdFunction_t *cmd = *back;
		if (!Q_stricmp(cmdArgv[0], cmd->name)) {
			// Recently used commands move to the front of the list.
			*back = cmd->next;
			cmd->next = cmdFunctions;
			cmdFunctions = cmd;
			if (cmd->function)
				cmd->function();
			return;
		}
	}

	if (Cvar_Command())
		return;

	Com_Printf("Unknown command \"%s\"\n", cmdArgv[0]);
}

static void Cmd_Wait_f(void) {
	if (Cmd_Argc() == 2) {
		cmdWait = Cvar_ParseInteger(Cmd_Argv(1));
		if (cmdWait < 0)
			cmdWait = 1;
	} else {
		cmdWait = 1;
	}
}

static void Cmd_Echo_f(void) { Com_Printf("%s\n", Cmd_Args()); }

static void Cmd_Quit_f(void) { Com_RequestQuit(); }

// exec FILE: a script from the base folder, run before whatever is queued
// behind the exec. A script is taken whole or not at all: half of one could
// leave settings that belong together half changed.
static void Cmd_Exec_f(void) {
	if (Cmd_Argc() != 2) {
		Com_Printf("usage: exec <filename>\n");
		return;
	}
	char qpath[MAX_QPATH];
	const char *arg = Cmd_Argv(1);
	const char *slash = strrchr(arg, '/');
	const qboolean hasExtension = strchr(slash ? slash : arg, '.') ? qtrue : qfalse;
	// snprintf, not Com_sprintf: a cut name must be told from a full one
	const int len = snprintf(qpath, sizeof(qpath), "%s%s", arg, hasExtension ? "" : ".cfg");
	if (len < 0 || len >= static_cast<int>(sizeof(qpath))) {
		Com_Printf("exec: refused \"%s\": the name is too long\n", arg);
		return;
	}
	const char *ospath = FS_BuildOSPath(qpath);
	if (!ospath) {
		Com_Printf("exec: refused \"%s\": scripts must lie in the base folder\n", arg);
		return;
	}

	FILE *f = fopen(ospath, "rb");
	if (!f) {
		Com_Printf("couldn't exec %s: %s\n", qpath, strerror(errno));
		return;
	}
	// one byte more than the buffer can hold tells a script that is too long
	static char script[MAX_CMD_BUFFER + 1];
	const size_t size = fread(script, 1, sizeof(script), f);
	const qboolean failed = ferror(f) ? qtrue : qfalse;
	const int err = errno;
	fclose(f);
	if (failed) {
		// reading a folder fails here, with EISDIR
		Com_Printf("couldn't exec %s: %s\n", qpath, strerror(err));
		return;
	}
	if (size >= MAX_CMD_BUFFER) {
		Com_Printf("couldn't exec %s: larger than the command buffer (%i bytes)\n", qpath,
		           MAX_CMD_BUFFER - 1);
		return;
	}
	if (memchr(script, 0, size)) {
		Com_Printf("couldn't exec %s: binary data\n", qpath);
		return;
	}
	if (!Cbuf_Insert(script, size)) {
		Com_Printf("couldn't exec %s: no room left in the command buffer\n", qpath);
		return;
	}
	Com_Printf("execing %s\n", qpath);
}

void Cmd_Init(void) {
	static qboolean initialised;
	if (initialised)
		return;
	initialised = qtrue;
	Cmd_AddCommand("wait", Cmd_Wait_f);
	Cmd_AddCommand("echo", Cmd_Echo_f);
	Cmd_AddCommand("quit", Cmd_Quit_f);
	Cmd_AddCommand("exec", Cmd_Exec_f);
}
