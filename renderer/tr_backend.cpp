// The back end's render-command loop, draw-surfaces command and buffer swap:
// the three places where the bloom pass is hooked into the frame; and the
// end of frame that the swap hands the frame to.
#include "renderer/tr_local.h"

#include <cstdint>
#include <limits>

#include "bloom/bloom.h"

backEndState_t backEnd;

// The next record begins right behind this one.
static const void *RB_NextCommand(const void *data, size_t size) {
	return static_cast<const byte *>(data) + size;
}

// 255 * f in single precision, truncated toward zero, low eight bits: no
// clamping, so 2.0 gives 254. Products with no 32-bit value (NaN, infinities,
// huge floats) saturate first instead of being undefined.
static byte RB_ColorByteFromFloat(float f) {
	const float p = 255.0f * f;
	int32_t v;
	if (p != p)
		v = 0;
	else if (p >= 2147483648.0f)
		v = std::numeric_limits<int32_t>::max();
	else if (p < -2147483648.0f)
		v = std::numeric_limits<int32_t>::min();
	else
		v = static_cast<int32_t>(p);
	return static_cast<byte>(static_cast<uint32_t>(v) & 0xffu);
}

static const void *RB_SetColor(const void *data) {
	const setColorCommand_t cmd = RB_ReadCommand<setColorCommand_t>(data);
	for (int i = 0; i < 4; i++)
		backEnd.color2D[i] = RB_ColorByteFromFloat(cmd.color[i]);
	return RB_NextCommand(data, sizeof(cmd));
}

static const void *RB_DrawBuffer(const void *data) {
	const drawBufferCommand_t cmd = RB_ReadCommand<drawBufferCommand_t>(data);
	qglDrawBuffer(static_cast<GLenum>(cmd.buffer));
	if (r_clear->integer) {
		qglClearColor(1.0f, 0.0f, 0.5f, 1.0f);
		qglClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
	}
	return RB_NextCommand(data, sizeof(cmd));
}

static const void *RB_ColorMask(const void *data) {
	const colorMaskCommand_t cmd = RB_ReadCommand<colorMaskCommand_t>(data);
	qglColorMask(cmd.rgba[0], cmd.rgba[1], cmd.rgba[2], cmd.rgba[3]);
	return RB_NextCommand(data, sizeof(cmd));
}

static const void *RB_ClearDepth(const void *data) {
	const clearDepthCommand_t cmd = RB_ReadCommand<clearDepthCommand_t>(data);
	if (tess.numIndexes)
		RB_EndSurface();
	if (r_showImages->integer)
		RB_ShowImages();
	qglClear(GL_DEPTH_BUFFER_BIT);
	return RB_NextCommand(data, sizeof(cmd));
}

void RB_RunRenderCommands(const void *data) {
	const int t1 = ri.Milliseconds();

	const bool firstSlot = backEndData[0] && data == backEndData[0]->commands.cmds;
	backEnd.smpFrame = (!r_smp->integer || firstSlot) ? 0 : 1;

	for (;;) {
		// read unsigned: a negative id counts as one past the known commands
		const uint32_t id = RB_ReadCommand<uint32_t>(data);
		switch (id) {
		case RC_SET_COLOR:
			data = RB_SetColor(data);
			continue;
		case RC_STRETCH_PIC:
			R_BloomPass();
			data = RB_StretchPic(data);
			continue;
		case RC_DRAW_SURFS:
			data = RB_DrawSurfsCommand(data);
			continue;
		case RC_DRAW_BUFFER:
			data = RB_DrawBuffer(data);
			continue;
		case RC_SWAP_BUFFERS:
			R_BloomPass();
			data = RB_SwapBuffers(data);
			continue;
		case RC_SCREENSHOT:
			data = RB_TakeScreenshotCmd(data);
			continue;
		case RC_VIDEOFRAME:
			data = RB_TakeVideoFrameCmd(data);
			continue;
		case RC_COLORMASK:
			data = RB_ColorMask(data);
			continue;
		case RC_CLEARDEPTH:
			data = RB_ClearDepth(data);
			continue;
		default: // end of list, or an id no command has
			break;
		}
		break;
	}

	// unsigned, so a clock that wrapped between the readings is no overflow
	const int t2 = ri.Milliseconds();
	backEnd.pc.msec = static_cast<int>(static_cast<uint32_t>(t2) - static_cast<uint32_t>(t1));
}

const void *RB_DrawSurfsCommand(const void *data) {
	const drawSurfsCommand_t cmd = RB_ReadCommand<drawSurfsCommand_t>(data);

	// whatever is still collected belongs to the view before this one
	if (tess.numIndexes)
		RB_EndSurface();

	backEnd.refdef = cmd.refdef;
	backEnd.viewParms = cmd.viewParms;
	backEnd.sceneDrawn = 1;

	RB_RenderDrawSurfList(cmd.drawSurfs, cmd.numDrawSurfs);
	return RB_NextCommand(data, sizeof(cmd));
}

// Adds the frame's stencil values, one fragment count per pixel, to the
// overdraw total.
static void RB_MeasureOverdraw(void) {
	const int64_t n64 = static_cast<int64_t>(glConfig.vidWidth) * glConfig.vidHeight;
	int64_t sum = 0;
	if (n64 >= 1 && n64 <= std::numeric_limits<int32_t>::max()) {
		const int n = static_cast<int>(n64);
		byte *stencil = static_cast<byte *>(ri.Hunk_AllocateTempMemory(n));
		// rows tightly packed, so the read never passes the n bytes whatever
		// the width
		qglPixelStorei(GL_PACK_ALIGNMENT, 1);
		qglReadPixels(0, 0, glConfig.vidWidth, glConfig.vidHeight, GL_STENCIL_INDEX,
		              GL_UNSIGNED_BYTE, stencil);
		qglPixelStorei(GL_PACK_ALIGNMENT, 4);
		for (int i = 0; i < n; i++)
			sum += stencil[i];
		ri.Hunk_FreeTempMemory(stencil);
	}
	backEnd.pc.c_overDraw = static_cast<float>(sum) + backEnd.pc.c_overDraw;
}

// A full-screen switch the window cannot make itself goes through a restart;
// the change is taken as applied once it is handed on, so it is queued once.
static void RB_ApplyFullscreen(void) {
	if (!r_fullscreen->modified)
		return;
	r_fullscreen->modified = qfalse;
	const qboolean want = r_fullscreen->integer ? qtrue : qfalse;
	if (want == (glConfig.isFullscreen ? qtrue : qfalse))
		return;
	if (glConfig.windowed && GLimp_SetFullscreen(want)) {
		glConfig.isFullscreen = want;
		return;
	}
	ri.Cmd_ExecuteText(EXEC_APPEND, "vid_restart\n");
}

// An error left by anything drawn in the frame would otherwise surface, far
// from its cause, in whichever later check reads it. One call per frame when
// all is well; the GL keeps at most one flag per error kind, hence the cap.
#define MAX_FRAME_ERRORS 8
static void RB_CheckFrameErrors(void) {
	for (int i = 0; i < MAX_FRAME_ERRORS; i++) {
		const GLenum err = qglGetError();
		if (err == GL_NO_ERROR)
			return;
		ri.Printf(PRINT_ALL, "^1GL error 0x%x pending at end of frame\n", err);
	}
}

void RB_EndFrame(void) {
	QGL_RecordEngineCall("RB_EndFrame");

	// drawn straight into the front buffer: there is nothing to swap
	if (Q_stricmp(r_drawBuffer->string, "GL_FRONT") != 0) {
		QGL_RecordEngineCall("GLimp_SwapBuffers");
		GLimp_SwapBuffers();
	}

	RB_CheckFrameErrors();

	RB_ApplyFullscreen();

	QGL_EnableLogging(r_logFile->integer);
}

const void *RB_SwapBuffers(const void *data) {
	if (tess.numIndexes)
		RB_EndSurface();

	if (r_showImages->integer)
		RB_ShowImages();

	if (r_measureOverdraw->integer)
		RB_MeasureOverdraw();

	if (!glState.finishCalled)
		qglFinish();

	QGL_LogComment("***************** RB_SwapBuffers *****************\n\n\n");

	RB_EndFrame();

	backEnd.is2D = 0;
	backEnd.bloomRun = 0;
	backEnd.sceneDrawn = 0;

	return static_cast<const byte *>(data) + 4;
}
