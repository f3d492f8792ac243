/*
 * Defines the q-prefixed GL pointers and decides, for the whole table at once, whether they lead
 * to the GL library or to wrappers that trace first. Logging, recording and counting each have a
 * flag, and every function that switches one calls QGL_Route afterwards to re-point the table. The
 * pointers are null until the first such call, so QGL_Init or one of the switches has to run
 * before any GL call goes through them.
 */
#include "engine/qgl.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <unistd.h>

#include "engine/qcommon.h"

#define QGL_DEFINE(ret, name, params, ...) ret(APIENTRY *q##name) params;
QGL_FUNCTIONS(QGL_DEFINE)
#undef QGL_DEFINE

static FILE *glLogFile;
static int glLogging;
static int glLogFailed; // the log file could not be made: warn once, not every frame
static int glRecording;
static int glCounting;
static long glCallCount;
static std::vector<qglCall_t> glCalls;

// The pointer case needs if constexpr: a plain if would still compile the cast from pointer to
// double, which is an error.
template <typename T> static double QGL_ArgValue(T v) {
	if constexpr (std::is_pointer_v<T>)
		return 0.0;
	else
		return static_cast<double>(v);
}

template <typename... A> static void QGL_Trace(const char *name, A... args) {
	if (glCounting)
		glCallCount++;
	if (glRecording)
		glCalls.push_back(qglCall_t{name, {QGL_ArgValue(args)...}});
	if (glLogging && glLogFile) {
		fprintf(glLogFile, "%s(", name);
		// n only places the commas: the first argument prints without one, so a call with 770 and
		// 771 logs as "glBlendFunc(770, 771)".
		int n = 0;
		((fprintf(glLogFile, "%s%.9g", n++ ? ", " : "", QGL_ArgValue(args))), ...);
		(void)n;
		fprintf(glLogFile, ")\n");
	}
}

// The wrappers trace and then call the real entry point.
#define QGL_WRAPPER(ret, name, params, ...)                                                       \
	static ret APIENTRY trace_##name params {                                                     \
		QGL_Trace(#name __VA_OPT__(, ) __VA_ARGS__);                                               \
		return ::name(__VA_ARGS__);                                                              \
	}
QGL_FUNCTIONS(QGL_WRAPPER)
#undef QGL_WRAPPER

// Plain calls go straight to the driver; only while something traces do the
// pointers take the detour.
static void QGL_Route(void) {
	if (glRecording || glCounting || (glLogging && glLogFile)) {
#define QGL_ROUTE(ret, name, params, ...) q##name = trace_##name;
		QGL_FUNCTIONS(QGL_ROUTE)
#undef QGL_ROUTE
	} else {
#define QGL_DIRECT(ret, name, params, ...) q##name = ::name;
		QGL_FUNCTIONS(QGL_DIRECT)
#undef QGL_DIRECT
	}
}

void QGL_Init(void) { QGL_Route(); }

void QGL_Shutdown(void) {
	if (glLogFile) {
		fclose(glLogFile);
		glLogFile = nullptr;
	}
	// Recording and counting keep their state here, so the wrappers stay in place if either is
	// still on.
	glLogging = 0;
	QGL_Route();
}

void QGL_EnableLogging(int enable) {
	if (!enable)
		glLogFailed = 0;
	// RB_EndFrame calls this every frame, so a failed open is not tried again until a call with
	// enable 0 clears glLogFailed.
	if (enable && !glLogFile && glLogFailed)
		enable = 0;
	else if (enable && !glLogFile) {
		// A new file takes the earlier log's place at once and grows while the
		// client runs; a link at the name is replaced, never written through.
		int fd = -1;
		int err = FS_ReplaceFile("gl.log", "", 0, &fd);
		if (!err) {
			glLogFile = fdopen(fd, "w");
			if (!glLogFile) {
				err = errno;
				// fdopen takes over the descriptor only when it succeeds; after a failure it still
				// has to be closed here.
				close(fd);
			}
		}
		if (!glLogFile) {
			Com_Printf("^3WARNING: could not open GL log file %s/gl.log: %s, GL logging stays off\n",
			           FS_HomePath(), strerror(err));
			glLogFailed = 1;
			enable = 0;
		}
	}
	// Switching off leaves the file open: QGL_LogComment still writes to it, and switching on
	// again continues the same log.
	glLogging = enable ? 1 : 0;
	QGL_Route();
}

int QGL_LogFileOpen(void) { return glLogFile != nullptr; }

void QGL_LogComment(const char *text) {
	if (glLogFile) {
		fputs(text, glLogFile);
		fflush(glLogFile);
	}
}

void QGL_StartRecording(void) {
	glRecording = 1;
	QGL_Route();
}

void QGL_StopRecording(void) {
	glRecording = 0;
	QGL_Route();
}

const std::vector<qglCall_t> &QGL_Calls(void) { return glCalls; }

void QGL_ClearCalls(void) { glCalls.clear(); }

// Does not pass through QGL_Trace, so engine calls are neither counted nor logged.
void QGL_RecordEngineCall(const char *name) {
	if (glRecording)
		glCalls.push_back(qglCall_t{name, {}});
}

void QGL_RecordEngineCallArgs(const char *name, std::initializer_list<double> args) {
	if (glRecording)
		glCalls.push_back(qglCall_t{name, std::vector<double>(args)});
}

void QGL_StartCounting(void) {
	glCallCount = 0;
	glCounting = 1;
	QGL_Route();
}

long QGL_StopCounting(void) {
	glCounting = 0;
	QGL_Route();
	return glCallCount;
}
