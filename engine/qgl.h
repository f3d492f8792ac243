// The GL entry-point table. Every GL call of the renderer and the bloom goes
// through these pointers, so one switch can log or record them all.
#pragma once

#include <GL/gl.h>

#include <initializer_list>
#include <string>
#include <vector>

// X(return type, name, (parameters), argument names...)
#define QGL_FUNCTIONS(X)                                                                      \
	X(void, glActiveTexture, (GLenum texture), texture)                                         \
	X(void, glAlphaFunc, (GLenum func, GLclampf ref), func, ref)                                \
	X(void, glBegin, (GLenum mode), mode)                                                      \
	X(void, glBindTexture, (GLenum target, GLuint texture), target, texture)                    \
	X(void, glBlendFunc, (GLenum sfactor, GLenum dfactor), sfactor, dfactor)                    \
	X(void, glClear, (GLbitfield mask), mask)                                                  \
	X(void, glClearColor, (GLclampf r, GLclampf g, GLclampf b, GLclampf a), r, g, b, a)         \
	X(void, glClearDepth, (GLclampd depth), depth)                                             \
	X(void, glClearStencil, (GLint s), s)                                                      \
	X(void, glColor4f, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), r, g, b, a)                \
	X(void, glColor4ubv, (const GLubyte *v), v)                                                \
	X(void, glColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a), r, g, b, a)      \
	X(void, glCopyTexSubImage2D,                                                               \
	  (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y, GLsizei width, \
	   GLsizei height),                                                                        \
	  target, level, xoffset, yoffset, x, y, width, height)                                    \
	X(void, glCullFace, (GLenum mode), mode)                                                   \
	X(void, glDeleteTextures, (GLsizei n, const GLuint *textures), n, textures)                 \
	X(void, glDepthFunc, (GLenum func), func)                                                  \
	X(void, glDepthMask, (GLboolean flag), flag)                                               \
	X(void, glDepthRange, (GLclampd zNear, GLclampd zFar), zNear, zFar)                         \
	X(void, glDisable, (GLenum cap), cap)                                                      \
	X(void, glDrawBuffer, (GLenum mode), mode)                                                 \
	X(void, glEnable, (GLenum cap), cap)                                                       \
	X(void, glEnd, (void))                                                                     \
	X(void, glFinish, (void))                                                                  \
	X(void, glFlush, (void))                                                                   \
	X(void, glGenTextures, (GLsizei n, GLuint *textures), n, textures)                          \
	X(GLenum, glGetError, (void))                                                              \
	X(void, glGetIntegerv, (GLenum pname, GLint *params), pname, params)                        \
	X(const GLubyte *, glGetString, (GLenum name), name)                                       \
	X(void, glLoadIdentity, (void))                                                            \
	X(void, glLoadMatrixf, (const GLfloat *m), m)                                              \
	X(void, glMatrixMode, (GLenum mode), mode)                                                 \
	X(void, glOrtho,                                                                           \
	  (GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear,           \
	   GLdouble zFar),                                                                         \
	  left, right, bottom, top, zNear, zFar)                                                   \
	X(void, glPixelStorei, (GLenum pname, GLint param), pname, param)                           \
	X(void, glPolygonMode, (GLenum face, GLenum mode), face, mode)                              \
	X(void, glReadBuffer, (GLenum mode), mode)                                                 \
	X(void, glReadPixels,                                                                      \
	  (GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,            \
	   GLvoid *pixels),                                                                        \
	  x, y, width, height, format, type, pixels)                                               \
	X(void, glScissor, (GLint x, GLint y, GLsizei width, GLsizei height), x, y, width, height)  \
	X(void, glStencilFunc, (GLenum func, GLint ref, GLuint mask), func, ref, mask)              \
	X(void, glStencilMask, (GLuint mask), mask)                                                \
	X(void, glStencilOp, (GLenum fail, GLenum zfail, GLenum zpass), fail, zfail, zpass)         \
	X(void, glTexCoord2f, (GLfloat s, GLfloat t), s, t)                                         \
	X(void, glTexEnvf, (GLenum target, GLenum pname, GLfloat param), target, pname, param)      \
	X(void, glTexImage2D,                                                                      \
	  (GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,        \
	   GLint border, GLenum format, GLenum type, const GLvoid *pixels),                        \
	  target, level, internalformat, width, height, border, format, type, pixels)              \
	X(void, glTexParameteri, (GLenum target, GLenum pname, GLint param), target, pname, param)  \
	X(void, glVertex2f, (GLfloat x, GLfloat y), x, y)                                           \
	X(void, glVertex3f, (GLfloat x, GLfloat y, GLfloat z), x, y, z)                             \
	X(void, glViewport, (GLint x, GLint y, GLsizei width, GLsizei height), x, y, width, height)

#define QGL_DECLARE(ret, name, params, ...) extern ret(APIENTRY *q##name) params;
QGL_FUNCTIONS(QGL_DECLARE)
#undef QGL_DECLARE

// Points the table at the real GL library.
void QGL_Init(void);
void QGL_Shutdown(void);

// GL call logging to "<home>/gl.log" (r_logFile). The file is opened the
// first time logging is switched on and stays open; a file that cannot be
// created gives a console warning and logging stays off.
void QGL_EnableLogging(int enable);
int QGL_LogFileOpen(void);
// Writes text unchanged to the GL log file when one is open.
void QGL_LogComment(const char *text);

// Call recording for tests: while on, every GL call through the table is
// appended with its arguments (pointers recorded as 0) and then run for real.
struct qglCall_t {
	std::string name;
	std::vector<double> args;
};
void QGL_StartRecording(void);
void QGL_StopRecording(void);
const std::vector<qglCall_t> &QGL_Calls(void);
void QGL_ClearCalls(void);
// Engine operations note themselves in the same record, so a test sees GL
// calls and engine calls in one sequence.
void QGL_RecordEngineCall(const char *name);
void QGL_RecordEngineCallArgs(const char *name, std::initializer_list<double> args);
// Counts every GL call made through the table while counting is on (cheap
// enough for benchmarks: no formatting, no allocation).
void QGL_StartCounting(void);
long QGL_StopCounting(void);
