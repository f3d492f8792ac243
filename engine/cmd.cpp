// The command buffer, the tokenizer and the console commands.
#include "engine/qcommon.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#define MAX_CMD_LINE BIG_INFO_STRING
// Scripts execing scripts: deeper than any sane set of scripts goes, and
// shallow enough that one that execs itself stops at once.
#define MAX_EXEC_DEPTH 16
// A command given as words (Cbuf_AddArgs) is queued as this byte, the
// length of the words, and the words each ended by a NUL. Text cannot hold
// a NUL, so the record cannot be mistaken for text, nor text for it.
#define CMD_RECORD_MARK '\0'
#define CMD_RECORD_HEADER (1 + sizeof(uint32_t))

static void Cmd_ExecuteWords(const char *words, size_t size);

// ---- command buffer -----------------------------------------------------------

// The queue is cmdText[cmdHead .. cmdHead + cmdLength). It grows as text
// comes, so a script or command line of any length is taken whole; taking
// a line only moves the head, so a long script runs in linear time.
static char *cmdText;
static size_t cmdCapacity;
static size_t cmdHead;
static size_t cmdLength;
static int cmdWait;

// The scripts being run, outermost first: how many bytes of the queue, from
// the head, each one's text still spans. The last one is the innermost.
static size_t execEnds[MAX_EXEC_DEPTH];
static int execDepth;

// Room for `more` bytes behind the queue; the queue may move.
static qboolean Cbuf_Reserve(size_t more) {
	if (more > SIZE_MAX / 2 - cmdLength)
		return qfalse;
	if (cmdHead + cmdLength + more <= cmdCapacity)
		return qtrue;
	if (cmdHead > 0) {
		memmove(cmdText, cmdText + cmdHead, cmdLength);
		cmdHead = 0;
	}
	if (cmdLength + more <= cmdCapacity)
		return qtrue;
	size_t capacity = cmdCapacity ? cmdCapacity : 4096;
	while (capacity < cmdLength + more)
		capacity *= 2;
	char *grown = static_cast<char *>(realloc(cmdText, capacity));
	if (!grown)
		return qfalse;
	cmdText = grown;
	cmdCapacity = capacity;
	return qtrue;
}

static qboolean Cbuf_Append(const char *bytes, size_t len) {
	if (len == 0)
		return qtrue;
	if (!Cbuf_Reserve(len))
		return qfalse;
	memcpy(cmdText + cmdHead + cmdLength, bytes, len);
	cmdLength += len;
	return qtrue;
}

void Cbuf_AddText(const char *text) {
	if (!text)
		return;
	if (!Cbuf_Append(text, strlen(text)))
		Com_Printf("^3WARNING: Cbuf_AddText: out of memory, text dropped\n");
}

void Cbuf_AddArgs(int argc, const char *const *argv) {
	if (argc <= 0 || !argv)
		return;
	size_t size = 0;
	for (int i = 0; i < argc; i++)
		size += strlen(argv[i] ? argv[i] : "") + 1;
	if (size > UINT32_MAX) {
		Com_Printf("^3WARNING: command of more than %i characters ignored\n", MAX_CMD_LINE - 1);
		return;
	}
	// text queued without its line break must not run on into the record;
	// a record itself ends in a NUL
	const size_t before = cmdLength;
	qboolean ok = qtrue;
	const char last = cmdLength ? cmdText[cmdHead + cmdLength - 1] : '\n';
	if (last != '\n' && last != '\r' && last != 0)
		ok = Cbuf_Append("\n", 1);
	char header[CMD_RECORD_HEADER];
	header[0] = CMD_RECORD_MARK;
	const uint32_t size32 = static_cast<uint32_t>(size);
	memcpy(header + 1, &size32, sizeof(size32));
	ok = ok && Cbuf_Append(header, sizeof(header));
	for (int i = 0; ok && i < argc; i++) {
		const char *word = argv[i] ? argv[i] : "";
		ok = Cbuf_Append(word, strlen(word) + 1);
	}
	if (!ok) {
		cmdLength = before; // no half record left behind
		Com_Printf("^3WARNING: Cbuf_AddArgs: out of memory, command dropped\n");
	}
}

// Puts the text in front of what is queued, as its own line; qfalse (and
// nothing queued) when it does not fit in memory.
static qboolean Cbuf_Insert(const char *text, size_t len) {
	if (len > SIZE_MAX / 2)
		return qfalse;
	const size_t n = len + 1;
	if (cmdHead < n) {
		if (!Cbuf_Reserve(n))
			return qfalse;
		memmove(cmdText + n, cmdText + cmdHead, cmdLength);
		cmdHead = n;
	}
	cmdHead -= n;
	cmdLength += n;
	memcpy(cmdText + cmdHead, text, len);
	cmdText[cmdHead + len] = '\n';
	// the text belongs to every script under way: the one running put it there
	for (int d = 0; d < execDepth; d++)
		execEnds[d] += n;
	return qtrue;
}

void Cbuf_InsertText(const char *text) {
	if (!text)
		return;
	if (!Cbuf_Insert(text, strlen(text)))
		Com_Printf("^3WARNING: Cbuf_InsertText: out of memory, text dropped\n");
}

// Takes n bytes off the front of the queue.
static void Cbuf_Consume(size_t n) {
	if (n > cmdLength)
		n = cmdLength;
	cmdHead += n;
	cmdLength -= n;
	if (cmdLength == 0)
		cmdHead = 0;
	for (int d = 0; d < execDepth; d++)
		execEnds[d] = execEnds[d] > n ? execEnds[d] - n : 0;
}

// A script is over once its last line has run, not when it is taken out:
// an exec on that last line is still nested inside it.
static void Cbuf_EndFinishedScripts(void) {
	while (execDepth > 0 && execEnds[execDepth - 1] == 0)
		execDepth--;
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
	cmdHead = 0;
	cmdLength = 0;
	cmdWait = 0;
	execDepth = 0;
}

// The length of the text line at the head, without its end: a newline, or
// ';' outside quotes and comments; *end tells whether one was found.
static size_t Cbuf_TextLine(qboolean *end) {
	const char *text = cmdText + cmdHead;
	qboolean inQuote = qfalse;
	qboolean inComment = qfalse;
	for (size_t i = 0; i < cmdLength; i++) {
		const char c = text[i];
		if (c == '\n' || c == '\r') {
			*end = qtrue;
			return i;
		}
		if (inComment)
			continue;
		if (c == '"') {
			inQuote = !inQuote;
		} else if (!inQuote && c == '/' && i + 1 < cmdLength && text[i + 1] == '/') {
			inComment = qtrue;
		} else if (!inQuote && c == ';') {
			*end = qtrue;
			return i;
		}
	}
	*end = qfalse;
	return cmdLength;
}

// Called once per frame: a pending wait uses up one frame here.
void Cbuf_Execute(void) {
	if (cmdWait > 0) {
		cmdWait--;
		if (cmdWait > 0)
			return;
	}

	static char line[MAX_CMD_LINE];
	while (cmdLength > 0 && cmdWait == 0) {
		Cbuf_EndFinishedScripts();
		// Each line or record is taken out before it runs, since a command
		// may insert text.
		if (cmdText[cmdHead] == CMD_RECORD_MARK && cmdLength >= CMD_RECORD_HEADER) {
			uint32_t size;
			memcpy(&size, cmdText + cmdHead + 1, sizeof(size));
			const size_t total = CMD_RECORD_HEADER + static_cast<size_t>(size);
			const qboolean tooLong = size >= MAX_CMD_LINE ? qtrue : qfalse;
			if (!tooLong)
				memcpy(line, cmdText + cmdHead + CMD_RECORD_HEADER, size);
			Cbuf_Consume(total);
			if (tooLong)
				Com_Printf("^3WARNING: command of more than %i characters ignored\n",
				           MAX_CMD_LINE - 1);
			else
				Cmd_ExecuteWords(line, size);
			continue;
		}

		qboolean ended;
		const size_t len = Cbuf_TextLine(&ended);
		const qboolean tooLong = len >= MAX_CMD_LINE ? qtrue : qfalse;
		if (!tooLong) {
			memcpy(line, cmdText + cmdHead, len);
			line[len] = 0;
		}
		Cbuf_Consume(ended ? len + 1 : len);
		if (tooLong)
			Com_Printf("^3WARNING: command of more than %i characters ignored\n", MAX_CMD_LINE - 1);
		else
			Cmd_ExecuteString(line);
	}
	Cbuf_EndFinishedScripts();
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

// Runs the command whose words are in cmdArgv.
static void Cmd_Dispatch(void) {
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

void Cmd_ExecuteString(const char *text) {
	Cmd_TokenizeString(text);
	Cmd_Dispatch();
}

// The words of a record, each ended by a NUL, fewer than MAX_CMD_LINE bytes
// in all: taken as they are.
static void Cmd_ExecuteWords(const char *words, size_t size) {
	cmdArgc = 0;
	for (size_t at = 0; at < size;) {
		if (cmdArgc == MAX_STRING_TOKENS) {
			Com_Printf("^3WARNING: command of more than %i words ignored\n", MAX_STRING_TOKENS);
			cmdArgc = 0;
			return;
		}
		const size_t len = strnlen(words + at, size - at);
		memcpy(cmdTokenized + at, words + at, len);
		cmdTokenized[at + len] = 0;
		cmdArgv[cmdArgc++] = cmdTokenized + at;
		at += len + 1;
	}
	Cmd_Dispatch();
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

// The whole of a script file, NUL-ended, in a block the caller frees;
// nullptr with the reason in *why. Only a regular file of text is read:
// opening does not wait (a FIFO would block until someone writes to it),
// what is not a file is refused before a byte is read, and a NUL byte ends
// the reading with a refusal.
static char *Cmd_ReadScript(const char *path, size_t *size, const char **why) {
	const int fd = FS_OpenRead(path);
	if (fd < 0) {
		*why = strerror(errno);
		return nullptr;
	}
	struct stat st;
	if (fstat(fd, &st) != 0) {
		*why = strerror(errno);
		close(fd);
		return nullptr;
	}
	if (!S_ISREG(st.st_mode)) {
		*why = S_ISDIR(st.st_mode) ? strerror(EISDIR) : "not a regular file";
		close(fd);
		return nullptr;
	}
	// the size is where reading starts; a file that grows meanwhile is read on
	size_t capacity = static_cast<size_t>(st.st_size) + 1;
	char *buf = static_cast<char *>(malloc(capacity));
	size_t len = 0;
	while (buf) {
		if (len + 1 == capacity) {
			char *grown = capacity < SIZE_MAX / 2 ? static_cast<char *>(realloc(buf, capacity * 2)) : nullptr;
			if (!grown) {
				free(buf);
				buf = nullptr;
				break;
			}
			buf = grown;
			capacity *= 2;
		}
		const ssize_t n = read(fd, buf + len, capacity - 1 - len);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0) {
			*why = strerror(errno);
			free(buf);
			close(fd);
			return nullptr;
		}
		if (n == 0)
			break;
		// a NUL makes it no script: no need to read the rest
		if (memchr(buf + len, 0, static_cast<size_t>(n))) {
			*why = "binary data";
			free(buf);
			close(fd);
			return nullptr;
		}
		len += static_cast<size_t>(n);
	}
	close(fd);
	if (!buf) {
		*why = "out of memory";
		return nullptr;
	}
	buf[len] = 0;
	*size = len;
	return buf;
}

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
	// Scripts that exec each other without end would run within one frame
	// for ever: the whole chain that led here stops, so what was queued
	// behind its first exec (the command line's quit, say) still runs.
	if (execDepth >= MAX_EXEC_DEPTH) {
		Com_Printf("exec: refused \"%s\": scripts nested more than %i deep, the scripts that led "
		           "to it are stopped\n",
		           arg, MAX_EXEC_DEPTH);
		Cbuf_Consume(execEnds[0]);
		execDepth = 0;
		return;
	}
	if (!FS_BuildOSPath(qpath)) {
		Com_Printf("exec: refused \"%s\": scripts must lie in the base folder\n", arg);
		return;
	}

	// opened below the home, so that a home of any length the system takes
	// holds scripts too
	char path[sizeof(BASEGAME) + MAX_QPATH];
	Com_sprintf(path, sizeof(path), "%s/%s", BASEGAME, qpath);
	size_t size = 0;
	const char *why = "";
	char *script = Cmd_ReadScript(path, &size, &why);
	if (!script) {
		Com_Printf("couldn't exec %s: %s\n", qpath, why);
		return;
	}
	const qboolean queued = Cbuf_Insert(script, size);
	free(script);
	if (!queued) {
		Com_Printf("couldn't exec %s: out of memory\n", qpath);
		return;
	}
	execEnds[execDepth++] = size + 1;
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
