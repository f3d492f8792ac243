// The home folder, file paths and the user's configuration file.
#include "engine/qcommon.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

// A home the system accepts, and a name under it, for messages.
#define FS_MAX_PATH (PATH_MAX + MAX_QPATH + 16)
// A configuration file is a few kilobytes; anything near this is not one.
#define CONFIG_MAX_BYTES (1024 * 1024)
// Past this many bad lines the file is clearly not a configuration.
#define CONFIG_MAX_WARNINGS 16
// Tries at a free temporary name before giving up.
#define FS_TEMP_TRIES 64

// ---- paths ------------------------------------------------------------------------

// $HOME/.morvanta, or the working folder's when HOME is unset; of any
// length, so that a home too long for the system is refused, never cut.
static cvar_t *FS_RegisterDefaultHome(void) {
	const char *base = getenv("HOME");
	char cwd[PATH_MAX];
	if (!base || !base[0]) {
		if (!getcwd(cwd, sizeof(cwd)))
			Q_strncpyz(cwd, ".", sizeof(cwd));
		base = cwd;
	}
	const size_t size = strlen(base) + sizeof(HOMEPATH_NAME) + 1;
	char *def = static_cast<char *>(malloc(size));
	snprintf(def, size, "%s/%s", base, HOMEPATH_NAME);
	cvar_t *home = Cvar_Get("fs_homepath", def, CVAR_INIT);
	free(def);
	return home;
}

// A value set before the registration (the command line's) is kept by it.
void FS_RegisterHome(void) { FS_HomePath(); }

const char *FS_HomePath(void) {
	cvar_t *home = Cvar_FindVar("fs_homepath");
	if (!home || !(home->flags & CVAR_INIT))
		home = FS_RegisterDefaultHome();
	return home->string;
}

// Makes the home's missing folders, the home the last of them. Nothing is
// made when the path cannot be a folder (too long, a name longer than a
// folder's may be, a file on the way), and what was made is taken back when
// a later folder fails. 0 or the errno value of what failed.
static int FS_MakeHome(const char *home) {
	const size_t len = strlen(home);
	if (len == 0)
		return ENOENT;
	if (len >= PATH_MAX)
		return ENAMETOOLONG;
	for (const char *p = home; *p;) {
		const char *slash = strchr(p, '/');
		const size_t n = slash ? static_cast<size_t>(slash - p) : strlen(p);
		if (n > NAME_MAX)
			return ENAMETOOLONG;
		p += n + (slash ? 1 : 0);
	}

	char *path = static_cast<char *>(malloc(len + 1));
	size_t *made = static_cast<size_t *>(malloc(sizeof(size_t) * (len + 1)));
	size_t numMade = 0;
	memcpy(path, home, len + 1);
	int err = 0;
	for (size_t i = 1; i <= len && !err; i++) {
		if (path[i] != '/' && path[i] != 0)
			continue;
		const char keep = path[i];
		path[i] = 0;
		struct stat st;
		if (stat(path, &st) == 0) {
			if (!S_ISDIR(st.st_mode))
				err = ENOTDIR;
		} else if (errno != ENOENT) {
			err = errno;
		} else if (mkdir(path, 0755) == 0) {
			made[numMade++] = i;
		} else if (errno == EEXIST) {
			// made by someone else meanwhile, or a link that leads nowhere
			err = (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) ? 0 : ENOTDIR;
		} else {
			err = errno;
		}
		path[i] = keep;
	}
	while (err && numMade > 0) {
		path[made[--numMade]] = 0;
		rmdir(path);
	}
	free(made);
	free(path);
	return err;
}

void FS_InitHome(void) {
	const cvar_t *var = Cvar_FindVar("fs_homepath");
	const char *home = FS_HomePath();
	const char *env = getenv("HOME");
	if ((!env || !env[0]) && var && !strcmp(var->string, var->resetString))
		Com_Printf("^3WARNING: HOME is not set, using %s\n", home);
	const int err = FS_MakeHome(home);
	if (err)
		Com_Error(ERR_FATAL, "the home folder %s cannot be used: %s", home, strerror(err));
}

static qboolean FS_QPathAllowed(const char *qpath) {
	return (qpath && qpath[0] && qpath[0] != '/' && !strstr(qpath, "..") && !strchr(qpath, '\\') &&
	        !strchr(qpath, ':'))
	           ? qtrue
	           : qfalse;
}

// Rotating buffers, so that two paths can be alive at once.
const char *FS_BuildOSPath(const char *qpath) {
	static char paths[2][FS_MAX_PATH];
	static int index;

	if (!FS_QPathAllowed(qpath)) {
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

// ---- the home and the folders below it --------------------------------------------

// The home itself may be a link the user made; its folders are made when
// missing, like any path the user names.
static int FS_OpenHome(qboolean create) {
	const char *home = FS_HomePath();
	int fd = open(home, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (fd >= 0 || !create || errno != ENOENT)
		return fd;
	const int err = FS_MakeHome(home);
	if (err) {
		Com_Printf("^3WARNING: could not create the home folder %s: %s\n", home, strerror(err));
		errno = err;
		return -1;
	}
	return open(home, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The folder that holds path (relative to the home), opened one level at a
// time without following a link, each missing level made when writing.
// *name is then the file's own name in it. -1 when the home or a folder is
// missing or in the way; when writing, a folder in the way (a file, a link)
// or one that cannot be made is reported.
static int FS_OpenFolder(const char *path, qboolean writing, const char **name) {
	int folder = FS_OpenHome(writing);
	if (folder < 0)
		return -1;
	const char *part = path;
	for (const char *slash; (slash = strchr(part, '/')) != nullptr; part = slash + 1) {
		char level[NAME_MAX + 1];
		const size_t n = static_cast<size_t>(slash - part);
		if (n == 0)
			continue;
		if (n > NAME_MAX) {
			close(folder);
			errno = ENAMETOOLONG;
			return -1;
		}
		memcpy(level, part, n);
		level[n] = 0;
		if (writing && mkdirat(folder, level, 0755) != 0 && errno != EEXIST) {
			const int err = errno;
			Com_Printf("^3WARNING: could not create folder %s/%.*s: %s\n", FS_HomePath(),
			           static_cast<int>(slash - path), path, strerror(err));
			close(folder);
			errno = err;
			return -1;
		}
		const int next = openat(folder, level, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
		if (next < 0) {
			const int err = errno;
			struct stat st;
			if (writing && err != ENOENT) {
				const qboolean link = fstatat(folder, level, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
				                      S_ISLNK(st.st_mode);
				Com_Printf("^3WARNING: %s/%.*s is %s\n", FS_HomePath(), static_cast<int>(slash - path),
				           path, link ? "a symbolic link, not followed" : "not a folder");
			}
			close(folder);
			errno = err == ELOOP ? ENOTDIR : err;
			return -1;
		}
		close(folder);
		folder = next;
	}
	*name = part;
	return folder;
}

qboolean FS_PathEntry(const char *path, struct stat *st) {
	const char *name;
	const int folder = FS_OpenFolder(path, qfalse, &name);
	if (folder < 0)
		return qfalse;
	const qboolean found = fstatat(folder, name, st, AT_SYMLINK_NOFOLLOW) == 0 ? qtrue : qfalse;
	close(folder);
	return found;
}

qboolean FS_FileExists(const char *qpath) {
	if (!FS_QPathAllowed(qpath))
		return qfalse;
	char path[MAX_QPATH + sizeof(BASEGAME) + 1];
	Com_sprintf(path, sizeof(path), "%s/%s", BASEGAME, qpath);
	struct stat st;
	return FS_PathEntry(path, &st);
}

int FS_OpenRead(const char *path) {
	const int home = FS_OpenHome(qfalse);
	if (home < 0)
		return -1;
	// no wait on a FIFO: the caller looks at what it opened
	const int fd = openat(home, path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
	const int err = errno;
	close(home);
	errno = err;
	return fd;
}

// ---- replacing a file ---------------------------------------------------------------

int FS_WriteAll(int fd, const void *data, size_t len) {
	const char *p = static_cast<const char *>(data);
	while (len > 0) {
		const ssize_t n = write(fd, p, len);
		if (n < 0) {
			if (errno == EINTR)
				continue;
			return errno;
		}
		p += n;
		len -= static_cast<size_t>(n);
	}
	return 0;
}

// A name for the new file beside name: its own name and random letters, so
// that another client saving into the same folder picks another one.
static void FS_TempName(const char *name, char *out) {
	static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
	static unsigned long long count;
	unsigned char noise[8];
	if (getrandom(noise, sizeof(noise), GRND_NONBLOCK) != static_cast<ssize_t>(sizeof(noise))) {
		// no random bytes to be had: the process, the time and a count still
		// make a name no other try of this client has had
		const unsigned long long t = static_cast<unsigned long long>(Sys_Milliseconds()) ^
		                             (static_cast<unsigned long long>(getpid()) << 24) ^
		                             (++count << 44);
		for (size_t i = 0; i < sizeof(noise); i++)
			noise[i] = static_cast<unsigned char>(t >> (i * 8));
	}
	char suffix[sizeof(noise) + 1];
	for (size_t i = 0; i < sizeof(noise); i++)
		suffix[i] = letters[noise[i] % (sizeof(letters) - 1)];
	suffix[sizeof(noise)] = 0;
	// ".tmp." and the letters; a very long name gives up its tail to them
	const int keep = static_cast<int>(NAME_MAX - 5 - sizeof(noise));
	snprintf(out, NAME_MAX + 1, "%.*s.tmp.%s", keep, name, suffix);
}

// The new file has no name until it is whole (O_TMPFILE), so a client killed
// while writing leaves nothing behind; where the file system cannot do that,
// it is made under its temporary name at once.
int FS_BeginReplace(const char *path, fsReplacement_t *r) {
	r->fd = -1;
	r->named = qfalse;
	r->temp[0] = 0;
	const char *name;
	r->folder = FS_OpenFolder(path, qtrue, &name);
	if (r->folder < 0)
		return errno ? errno : EIO;
	if (!name[0] || strlen(name) > NAME_MAX) {
		close(r->folder);
		return name[0] ? ENAMETOOLONG : EISDIR;
	}
	Q_strncpyz(r->name, name, sizeof(r->name));

	r->fd = openat(r->folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
	if (r->fd >= 0)
		return 0;
	for (int i = 0; i < FS_TEMP_TRIES; i++) {
		FS_TempName(r->name, r->temp);
		r->fd = openat(r->folder, r->temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
		if (r->fd >= 0) {
			r->named = qtrue;
			return 0;
		}
		if (errno != EEXIST)
			break;
	}
	const int err = errno;
	r->temp[0] = 0;
	close(r->folder);
	return err;
}

// Gives the nameless file its temporary name, exclusively: a name someone
// else holds (a file, a link) is passed over.
static int FS_NameNewFile(fsReplacement_t *r) {
	char proc[64];
	snprintf(proc, sizeof(proc), "/proc/self/fd/%i", r->fd);
	for (int i = 0; i < FS_TEMP_TRIES; i++) {
		FS_TempName(r->name, r->temp);
		if (linkat(r->fd, "", r->folder, r->temp, AT_EMPTY_PATH) == 0 ||
		    linkat(AT_FDCWD, proc, r->folder, r->temp, AT_SYMLINK_FOLLOW) == 0) {
			r->named = qtrue;
			return 0;
		}
		if (errno != EEXIST)
			break;
	}
	r->temp[0] = 0;
	return errno;
}

int FS_FinishReplace(fsReplacement_t *r) {
	int err = fsync(r->fd) == 0 ? 0 : errno;
	if (!err && !r->named)
		err = FS_NameNewFile(r);
	// rename replaces a link at the name itself, never what it points to
	if (!err && renameat(r->folder, r->temp, r->folder, r->name) != 0)
		err = errno;
	if (err) {
		FS_AbandonReplace(r);
		return err;
	}
	r->named = qfalse;
	close(r->folder);
	r->folder = -1;
	return 0;
}

void FS_AbandonReplace(fsReplacement_t *r) {
	if (r->named)
		unlinkat(r->folder, r->temp, 0);
	r->named = qfalse;
	if (r->fd >= 0)
		close(r->fd);
	r->fd = -1;
	if (r->folder >= 0)
		close(r->folder);
	r->folder = -1;
}

int FS_ReplaceFile(const char *path, const void *data, size_t len, int *keepFd) {
	fsReplacement_t r;
	int err = FS_BeginReplace(path, &r);
	if (err)
		return err;
	err = FS_WriteAll(r.fd, data, len);
	if (!err)
		err = FS_FinishReplace(&r);
	else
		FS_AbandonReplace(&r);
	if (err)
		return err;
	if (keepFd)
		*keepFd = r.fd;
	else
		close(r.fd); // written and in place: what close says now changes nothing
	return 0;
}

int FS_WriteFile(const char *qpath, const void *data, int len) {
	if (!FS_QPathAllowed(qpath) || len < 0)
		return EINVAL;
	char path[MAX_QPATH + sizeof(BASEGAME) + 1];
	if (snprintf(path, sizeof(path), "%s/%s", BASEGAME, qpath) >= static_cast<int>(sizeof(path)))
		return ENAMETOOLONG;
	return FS_ReplaceFile(path, data, static_cast<size_t>(len), nullptr);
}

// ---- reading the configuration ------------------------------------------------

struct configReader_t {
	const char *fileName;
	int lineNumber;
	int warnings;
};

static void Com_ConfigWarning(configReader_t *r, const char *what) {
	// Counting goes on past the limit because Com_ExecConfigBuffer reports the surplus: 20 bad
	// lines print 16 warnings and then "4 more".
	r->warnings++;
	if (r->warnings <= CONFIG_MAX_WARNINGS)
		Com_Printf("^3WARNING: %s:%i: %s, line ignored\n", r->fileName, r->lineNumber, what);
}

// One line, without its line break. Tokens are words or quoted texts; a
// "//" outside quotes starts a comment.
static void Com_ConfigLine(configReader_t *r, const char *line, size_t len) {
	if (len >= CONFIG_MAX_LINE) {
		Com_ConfigWarning(r, "line too long");
		return;
	}
	if (memchr(line, 0, len)) {
		Com_ConfigWarning(r, "binary data");
		return;
	}

	char tokens[4][CONFIG_MAX_LINE];
	char rest[CONFIG_MAX_LINE];
	int count = 0;
	rest[0] = 0;
	size_t i = 0;
	while (true) {
		while (i < len && static_cast<unsigned char>(line[i]) <= ' ')
			i++;
		if (i >= len || (line[i] == '/' && i + 1 < len && line[i + 1] == '/'))
			break;
		char token[CONFIG_MAX_LINE];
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
		// The text needs no closing zero or line break: a last line without one runs to len, and
		// start then passes len and ends the loop.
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

#define CONFIG_PATH BASEGAME "/" CONFIG_NAME

qboolean Com_ReadConfiguration(void) {
	const char *path = FS_BuildOSPath(CONFIG_NAME);
	if (!path)
		return qfalse;
	char ospath[FS_MAX_PATH];
	Q_strncpyz(ospath, path, sizeof(ospath));

	const int fd = FS_OpenRead(CONFIG_PATH);
	if (fd < 0) {
		if (errno != ENOENT)
			Com_Printf("^3WARNING: could not read %s: %s\n", ospath, strerror(errno));
		return qfalse;
	}
	struct stat st;
	if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
		Com_Printf("^3WARNING: %s is not a regular file, configuration not read\n", ospath);
		close(fd);
		return qfalse;
	}
	FILE *f = fdopen(fd, "rb");
	if (!f) {
		Com_Printf("^3WARNING: could not open %s: %s\n", ospath, strerror(errno));
		close(fd);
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

// The whole text is made first and then replaces the file in one step, so a
// failure at any point, or another client saving at the same moment, leaves
// a whole configuration in place.
void Com_WriteConfiguration(void) {
	const char *path = FS_BuildOSPath(CONFIG_NAME);
	if (!path)
		return;
	char ospath[FS_MAX_PATH];
	Q_strncpyz(ospath, path, sizeof(ospath));

	// the owner took away the write permission: the file is not ours to replace
	struct stat st;
	if (FS_PathEntry(CONFIG_PATH, &st) && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) {
		Com_Printf("^3WARNING: %s is read-only, configuration not saved\n", ospath);
		return;
	}

	char *text = nullptr;
	size_t len = 0;
	FILE *f = open_memstream(&text, &len);
	if (!f) {
		Com_Printf("^3WARNING: could not write %s: %s, configuration not saved\n", ospath,
		           strerror(errno));
		return;
	}
	fputs("// generated by morvanta, do not modify\n", f);
	Cvar_WriteVariables(f);
	const qboolean made = (ferror(f) == 0 && fclose(f) == 0) ? qtrue : qfalse;
	if (!made) {
		Com_Printf("^3WARNING: could not write %s: out of memory, configuration not saved\n", ospath);
		free(text);
		return;
	}

	const int err = FS_ReplaceFile(CONFIG_PATH, text, len, nullptr);
	free(text);
	if (err)
		Com_Printf("^3WARNING: could not replace %s: %s, configuration not saved\n", ospath,
		           strerror(err));
}
