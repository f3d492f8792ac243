// The home folder, file paths and the user's configuration file.
#include "engine/qcommon.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#define FS_MAX_PATH 4096
// A configuration file is a few kilobytes; anything near this is not one.
#define CONFIG_MAX_BYTES (1024 * 1024)
// Past this many bad lines the file is clearly not a configuration.
#define CONFIG_MAX_WARNINGS 16

// ---- paths ------------------------------------------------------------------------

const char *FS_HomePath(void) {
	cvar_t *home = Cvar_FindVar("fs_homepath");
	if (!home || !(home->flags & CVAR_INIT)) {
		char def[FS_MAX_PATH];
		const char *env = getenv("HOME");
		if (env && env[0]) {
			Com_sprintf(def, sizeof(def), "%s/%s", env, HOMEPATH_NAME);
		} else {
			char cwd[FS_MAX_PATH];
			if (!getcwd(cwd, sizeof(cwd)))
				Q_strncpyz(cwd, ".", sizeof(cwd));
			Com_sprintf(def, sizeof(def), "%s/%s", cwd, HOMEPATH_NAME);
			if (!home)
				Com_Printf("^3WARNING: HOME is not set, using %s\n", def);
		}
		home = Cvar_Get("fs_homepath", def, CVAR_INIT);
		if (!home)
			return ".";
	}
	return home->string;
}

// Rotating buffers, so that two paths can be alive at once.
const char *FS_BuildOSPath(const char *qpath) {
	static char paths[2][FS_MAX_PATH];
	static int index;

	if (!qpath || !qpath[0] || qpath[0] == '/' || strstr(qpath, "..") || strchr(qpath, '\\') ||
	    strchr(qpath, ':')) {
		Com_Printf("^3WARNING: FS_BuildOSPath: refused path \"%s\"\n", qpath ? qpath : "(null)");
		return nullptr;
	}
	char *out = paths[index++ & 1];
	int n = snprintf(out, FS_MAX_PATH, "%s/%s/%s", FS_HomePath(), BASEGAME, qpath);
	if (n < 0 || n >= FS_MAX_PATH) {
		Com_Printf("^3WARNING: FS_BuildOSPath: path for \"%s\" too long\n", qpath);
		return nullptr;
	}
	return out;
}

qboolean FS_CreatePath(const char *ospath) {
	if (!ospath || !ospath[0])
		return qfalse;
	char path[FS_MAX_PATH];
	if (strlen(ospath) >= sizeof(path)) {
		Com_Printf("^3WARNING: FS_CreatePath: path too long\n");
		return qfalse;
	}
	Q_strncpyz(path, ospath, sizeof(path));
	// Each folder above the file, leaving the last component alone.
	for (char *p = path + 1; *p; p++) {
		if (*p != '/')
			continue;
		*p = 0;
		struct stat st;
		if (mkdir(path, 0755) != 0 && errno != EEXIST) {
			Com_Printf("^3WARNING: could not create folder %s: %s\n", path, strerror(errno));
			return qfalse;
		}
		if (stat(path, &st) != 0 || !S_ISDIR(st.st_mode)) {
			Com_Printf("^3WARNING: %s is not a folder\n", path);
			return qfalse;
		}
		*p = '/';
	}
	return qtrue;
}

qboolean FS_FileExists(const char *ospath) {
	struct stat st;
	return (ospath && stat(ospath, &st) == 0 && S_ISREG(st.st_mode)) ? qtrue : qfalse;
}

// ---- reading the configuration ------------------------------------------------

struct configReader_t {
	const char *fileName;
	int lineNumber;
	int warnings;
};

static void Com_ConfigWarning(configReader_t *r, const char *what) {
	r->warnings++;
	if (r->warnings <= CONFIG_MAX_WARNINGS)
		Com_Printf("^3WARNING: %s:%i: %s, line ignored\n", r->fileName, r->lineNumber, what);
}

// One line, without its line break. Tokens are words or quoted texts; a
// "//" outside quotes starts a comment.
static void Com_ConfigLine(configReader_t *r, const char *line, size_t len) {
	if (len >= MAX_STRING_CHARS) {
		Com_ConfigWarning(r, "line too long");
		return;
	}
	if (memchr(line, 0, len)) {
		Com_ConfigWarning(r, "binary data");
		return;
	}

	char tokens[4][MAX_STRING_CHARS];
	char rest[MAX_STRING_CHARS];
	int count = 0;
	rest[0] = 0;
	size_t i = 0;
	while (true) {
		while (i < len && static_cast<unsigned char>(line[i]) <= ' ')
			i++;
		if (i >= len || (line[i] == '/' && i + 1 < len && line[i + 1] == '/'))
			break;
		char token[MAX_STRING_CHARS];
		size_t n = 0;
		if (line[i] == '"') {
			i++;
			while (i < len && line[i] != '"')
				token[n++] = line[i++];
			if (i >= len) {
				Com_ConfigWarning(r, "unterminated quote");
				return;
			}
			i++;
		} else {
			while (i < len && static_cast<unsigned char>(line[i]) > ' ' && line[i] != '"' &&
			       !(line[i] == '/' && i + 1 < len && line[i + 1] == '/'))
				token[n++] = line[i++];
		}
		token[n] = 0;
		if (count < 3) {
			memcpy(tokens[count++], token, n + 1);
		} else {
			// Further words belong to the value, as the console's set takes them.
			if (count == 3) {
				Q_strncpyz(rest, tokens[2], sizeof(rest));
				count = 4;
			}
			strncat(rest, " ", sizeof(rest) - strlen(rest) - 1);
			strncat(rest, token, sizeof(rest) - strlen(rest) - 1);
		}
	}

	if (count == 0)
		return;
	qboolean archive;
	if (!Q_stricmp(tokens[0], "seta")) {
		archive = qtrue;
	} else if (!Q_stricmp(tokens[0], "set")) {
		archive = qfalse;
	} else {
		char what[MAX_STRING_CHARS + 32];
		Com_sprintf(what, sizeof(what), "unknown command \"%.64s\"", tokens[0]);
		Com_ConfigWarning(r, what);
		return;
	}
	if (count < 2 || !tokens[1][0]) {
		Com_ConfigWarning(r, "no variable name");
		return;
	}
	if (!Cvar_ValidateName(tokens[1])) {
		char what[MAX_STRING_CHARS + 32];
		Com_sprintf(what, sizeof(what), "bad variable name \"%.64s\"", tokens[1]);
		Com_ConfigWarning(r, what);
		return;
	}
	if (count < 3) {
		Com_ConfigWarning(r, "no value");
		return;
	}
	const char *value = count == 4 ? rest : tokens[2];
	if (strpbrk(value, ";\r")) {
		Com_ConfigWarning(r, "';' or a line break in the value");
		return;
	}
	cvar_t *var = Cvar_Set2(tokens[1], value, qfalse);
	if (var && archive)
		var->flags |= CVAR_ARCHIVE;
}

static void Com_ExecConfigBuffer(const char *text, size_t len, const char *fileName) {
	configReader_t r = {fileName ? fileName : "(config)", 0, 0};
	size_t start = 0;
	while (start < len) {
		const char *nl = static_cast<const char *>(memchr(text + start, '\n', len - start));
		size_t end = nl ? static_cast<size_t>(nl - text) : len;
		r.lineNumber++;
		Com_ConfigLine(&r, text + start, end - start);
		start = end + 1;
	}
	if (r.warnings > CONFIG_MAX_WARNINGS)
		Com_Printf("^3WARNING: %s: %i more bad lines ignored\n", r.fileName,
		           r.warnings - CONFIG_MAX_WARNINGS);
}

void Com_ExecConfigText(const char *text, const char *fileName) {
	if (!text)
		return;
	Com_ExecConfigBuffer(text, strlen(text), fileName);
}

qboolean Com_ReadConfiguration(void) {
	const char *path = FS_BuildOSPath(CONFIG_NAME);
	if (!path)
		return qfalse;
	char ospath[FS_MAX_PATH];
	Q_strncpyz(ospath, path, sizeof(ospath));

	struct stat st;
	if (stat(ospath, &st) != 0) {
		if (errno != ENOENT)
			Com_Printf("^3WARNING: could not read %s: %s\n", ospath, strerror(errno));
		return qfalse;
	}
	if (!S_ISREG(st.st_mode)) {
		Com_Printf("^3WARNING: %s is not a regular file, configuration not read\n", ospath);
		return qfalse;
	}
	FILE *f = fopen(ospath, "rb");
	if (!f) {
		Com_Printf("^3WARNING: could not open %s: %s\n", ospath, strerror(errno));
		return qfalse;
	}

	char *buf = static_cast<char *>(malloc(CONFIG_MAX_BYTES + 1));
	size_t len = fread(buf, 1, CONFIG_MAX_BYTES + 1, f);
	qboolean failed = ferror(f) ? qtrue : qfalse;
	fclose(f);
	if (failed) {
		Com_Printf("^3WARNING: read error on %s, configuration not read\n", ospath);
		free(buf);
		return qfalse;
	}
	if (len > CONFIG_MAX_BYTES) {
		// The cut line would be read as something it is not.
		len = CONFIG_MAX_BYTES;
		while (len > 0 && buf[len - 1] != '\n')
			len--;
		Com_Printf("^3WARNING: %s is larger than %i bytes, the rest is ignored\n", ospath,
		           CONFIG_MAX_BYTES);
	}

	Com_Printf("execing %s\n", CONFIG_NAME);
	Com_ExecConfigBuffer(buf, len, ospath);
	free(buf);
	return qtrue;
}

// ---- writing the configuration --------------------------------------------------

// Written beside the old file and renamed over it, so that a failure at any
// point leaves the old file as it was.
void Com_WriteConfiguration(void) {
	const char *path = FS_BuildOSPath(CONFIG_NAME);
	if (!path)
		return;
	char ospath[FS_MAX_PATH];
	char temp[FS_MAX_PATH];
	Q_strncpyz(ospath, path, sizeof(ospath));
	if (Com_sprintf(temp, sizeof(temp), "%s.tmp", ospath) != static_cast<int>(strlen(ospath)) + 4) {
		Com_Printf("^3WARNING: could not write %s: path too long\n", ospath);
		return;
	}
	if (!FS_CreatePath(ospath)) {
		Com_Printf("^3WARNING: could not write %s, configuration not saved\n", ospath);
		return;
	}

	FILE *f = fopen(temp, "wb");
	if (!f) {
		Com_Printf("^3WARNING: could not write %s: %s, configuration not saved\n", temp,
		           strerror(errno));
		return;
	}
	qboolean ok = fputs("// generated by morvanta, do not modify\n", f) >= 0 ? qtrue : qfalse;
	Cvar_WriteVariables(f);
	if (ferror(f) || fflush(f) != 0 || fsync(fileno(f)) != 0)
		ok = qfalse;
	int err = errno;
	if (fclose(f) != 0 && ok) {
		ok = qfalse;
		err = errno;
	}
	if (!ok) {
		Com_Printf("^3WARNING: could not write %s: %s, configuration not saved\n", temp,
		           strerror(err));
		unlink(temp);
		return;
	}
	if (rename(temp, ospath) != 0) {
		Com_Printf("^3WARNING: could not replace %s: %s, configuration not saved\n", ospath,
		           strerror(errno));
		unlink(temp);
	}
}
