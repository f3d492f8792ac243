// The renderer's front end: queues each frame's render commands in the
// current frame slot's list and hands the list to the back end.
#include "renderer/tr_local.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>

// surfaces of the current frame slot: [firstSceneDrawSurf, numDrawSurfs) is
// the scene being collected
static int numDrawSurfs;
static int firstSceneDrawSurf;
static qboolean commandsFullWarned;
static qboolean drawSurfsFullWarned;
// The cvar's modificationCount at the last warning, so a bad name is reported once per change;
// starting at -1 lets a count of 0 warn too.
static int drawBufferWarnedCount = -1;

// every screenshot asked for since the last frame, each written from the next
static char (*screenshotNames)[MAX_QPATH];
// Entries in use, against maxScreenshots allocated; the array is kept from frame to frame.
static int numScreenshots;
static int maxScreenshots;
static qboolean videoFramePending;
// There is one slot, so a second request before the frame ends replaces the first.
static videoFrameCommand_t videoFrameRequest;

static renderCommandList_t *R_CurrentCommandList(void) {
	backEndData_t *slot = backEndData[tr.smpFrame & 1];
	return slot ? &slot->commands : nullptr;
}

// Reserves bytes at the end of the current list and returns where the caller must write the
// record, its command id first. Records lie back to back without padding. The space for the
// end-of-list id is held back: with a 4-byte int, a 40-byte record fits only while used is at most
// MAX_RENDER_COMMANDS - 44. Returns null without a slot or without room, and the warning comes
// once until RE_BeginFrame resets it.
void *R_GetCommandBuffer(int bytes) {
	renderCommandList_t *cmdList = R_CurrentCommandList();
	if (!cmdList)
		return nullptr;

	// room for the record and the end-of-list command behind it
	if (bytes < 1 || bytes > MAX_RENDER_COMMANDS ||
	    cmdList->used + bytes + static_cast<int>(sizeof(int)) > MAX_RENDER_COMMANDS) {
		if (!commandsFullWarned) {
			commandsFullWarned = qtrue;
			ri.Printf(PRINT_WARNING,
			          "^3WARNING: render command buffer full, command of %i bytes dropped\n", bytes);
		}
		return nullptr;
	}

	byte *cmd = cmdList->cmds + cmdList->used;
	cmdList->used += bytes;
	return cmd;
}

// The performance report (r_speeds) of the frame before, then its counters zeroed.
void R_PerformanceCounters(void) {
	if (r_speeds->integer == 1) {
		// The overdraw figure is fragments per pixel: 768000 fragments on 640x480 (307200 pixels)
		// print as 2.50. The product is taken in 64 bits, and an empty screen gives 0 instead of a
		// division by zero.
		const int64_t pixels = static_cast<int64_t>(glConfig.vidWidth) * glConfig.vidHeight;
		const float overdraw =
		    pixels > 0 ? backEnd.pc.c_overDraw / static_cast<float>(pixels) : 0.0f;
		ri.Printf(PRINT_ALL, "%i surfs %i verts %i indexes, overdraw %.2f\n", backEnd.pc.c_surfaces,
		          backEnd.pc.c_vertexes, backEnd.pc.c_indexes, overdraw);
	}
	backEnd.pc = {};
}

void R_IssueRenderCommands(qboolean runPerformanceCounters) {
	renderCommandList_t *cmdList = R_CurrentCommandList();
	if (!cmdList)
		return;

	// Copied with memcpy because used need not be a multiple of the int's alignment.
	// R_GetCommandBuffer has kept the room for it.
	const int endOfList = RC_END_OF_LIST;
	memcpy(cmdList->cmds + cmdList->used, &endOfList, sizeof(endOfList));
	// Only the fill mark is reset; the bytes stay for the back end to read below. With
	// r_skipBackEnd set the queued commands are simply dropped.
	cmdList->used = 0;

	// the report covers the frame before, so it runs before this list does
	if (runPerformanceCounters)
		R_PerformanceCounters();

	if (!r_skipBackEnd->integer)
		RB_RunRenderCommands(cmdList->cmds);
}

// Runs everything queued so far, in the calling thread and without a swap; later commands start
// the list afresh. Passing qfalse leaves the performance counters adding up until the frame ends.
void R_SyncRenderThread(void) {
	if (!tr.registered)
		return;
	R_IssueRenderCommands(qfalse);
}

static GLenum R_DrawBufferFromCvar(void) {
	const char *name = r_drawBuffer->string;
	if (!Q_stricmp(name, "GL_FRONT"))
		return GL_FRONT;
	if (Q_stricmp(name, "GL_BACK") != 0 && drawBufferWarnedCount != r_drawBuffer->modificationCount) {
		drawBufferWarnedCount = r_drawBuffer->modificationCount;
		ri.Printf(PRINT_WARNING, "^3WARNING: r_drawBuffer \"%s\" names no buffer, using GL_BACK\n",
		          name);
	}
	return GL_BACK;
}

void RE_BeginFrame(void) {
	if (!tr.registered)
		return;
	tr.frameCount++;
	// RB_SwapBuffers calls qglFinish at the end of the frame unless this flag has been set by
	// then.
	glState.finishCalled = qfalse;
	commandsFullWarned = qfalse;

	if (r_measureOverdraw->integer) {
		if (glConfig.stencilBits < 4) {
			ri.Printf(PRINT_WARNING, "^3WARNING: r_measureOverdraw needs at least 4 stencil bits, "
			                         "the context has %d; measurement switched off\n",
			          glConfig.stencilBits);
			ri.Cvar_Set("r_measureOverdraw", "0");
		} else if (cg_shadows->integer == 2) {
			ri.Printf(PRINT_WARNING, "^3WARNING: r_measureOverdraw cannot run with stencil shadows "
			                         "(cg_shadows 2); measurement switched off\n");
			ri.Cvar_Set("r_measureOverdraw", "0");
		}
	}
	// every fragment counts, whether or not it passes the depth test
	if (r_measureOverdraw->integer) {
		// These stencil calls act at once, while the draw buffer command below waits in the list.
		qglEnable(GL_STENCIL_TEST);
		qglStencilMask(~0u);
		qglStencilFunc(GL_ALWAYS, 0, ~0u);
		// GL_ALWAYS rules out the first outcome, so a fragment adds one whether the depth test
		// fails or passes. GL_INCR stops at the largest value: with 4 stencil bits a pixel counts
		// no further than 15.
		qglStencilOp(GL_KEEP, GL_INCR, GL_INCR);
	} else {
		qglDisable(GL_STENCIL_TEST);
	}

	// Queued, so the buffer choice and the r_clear clear take place when the list runs, ahead of
	// whatever is queued after this.
	drawBufferCommand_t cmd = {};
	cmd.commandId = RC_DRAW_BUFFER;
	cmd.buffer = static_cast<int>(R_DrawBufferFromCvar());
	R_AddCommand(cmd);
}

// Commands that read the frame just finished; they cannot follow the swap in
// its own list, since the loop stops at the end-of-list code behind it, so
// each goes out as a list of its own.
static void R_IssueAfterFrame(void) {
	if (videoFramePending) {
		// Cleared before the command is queued, so a request that finds no room is dropped and not
		// repeated next frame.
		videoFramePending = qfalse;
		videoFrameCommand_t cmd = videoFrameRequest;
		// RE_TakeVideoFrame fills in only the size and the buffer; the id is set on this copy.
		cmd.commandId = RC_VIDEOFRAME;
		if (R_AddCommand(cmd))
			R_IssueRenderCommands(qfalse);
	}
	for (int i = 0; i < numScreenshots; i++) {
		screenshotCommand_t cmd = {};
		cmd.commandId = RC_SCREENSHOT;
		cmd.x = 0;
		cmd.y = 0;
		cmd.width = glConfig.vidWidth;
		cmd.height = glConfig.vidHeight;
		// The record carries its own copy of the name, so the array can be filled again once
		// numScreenshots is 0.
		Q_strncpyz(cmd.fileName, screenshotNames[i], sizeof(cmd.fileName));
		if (R_AddCommand(cmd))
			R_IssueRenderCommands(qfalse);
	}
	numScreenshots = 0;
}

void RE_EndFrame(int *frontEndMsec, int *backEndMsec) {
	if (!tr.registered)
		return;

	swapBuffersCommand_t cmd = {};
	cmd.commandId = RC_SWAP_BUFFERS;
	R_AddCommand(cmd);

	R_IssueRenderCommands(qtrue);
	R_IssueAfterFrame();

	R_ToggleSmpFrame();
	// Queued scenes point into the slot's drawSurfs, so the counts may restart only after the
	// lists above have run.
	numDrawSurfs = 0;
	firstSceneDrawSurf = 0;
	drawSurfsFullWarned = qfalse;

	// Either pointer may be null. The front end's time is reported as 0.
	if (frontEndMsec)
		*frontEndMsec = 0;
	if (backEndMsec)
		*backEndMsec = backEnd.pc.msec;
	// Without this, a next frame whose list is skipped could report the old time again.
	backEnd.pc.msec = 0;
}

void RE_SetColor(const float *rgba) {
	if (!tr.registered)
		return;
	setColorCommand_t cmd = {};
	cmd.commandId = RC_SET_COLOR;
	static const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
	// Null stands for opaque white. The values are copied unclamped; the back end turns them into
	// bytes.
	if (!rgba)
		rgba = white;
	for (int i = 0; i < 4; i++)
		cmd.color[i] = rgba[i];
	R_AddCommand(cmd);
}

void RE_StretchPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                   image_t *image) {
	if (!tr.registered)
		return;
	stretchPicCommand_t cmd = {};
	cmd.commandId = RC_STRETCH_PIC;
	// Without an image the white one is used, which leaves a plain rectangle. The record holds
	// just the pointer, so the image must stay registered until the list has run.
	cmd.image = image ? image : tr.whiteImage;
	cmd.x = x;
	cmd.y = y;
	cmd.w = w;
	cmd.h = h;
	cmd.s1 = s1;
	cmd.t1 = t1;
	cmd.s2 = s2;
	cmd.t2 = t2;
	R_AddCommand(cmd);
}

// Drops surfaces collected since the last scene by moving the start up to the end. With 10
// collected, the next scene starts at index 10; the skipped entries stay used until RE_EndFrame.
void RE_ClearScene(void) { firstSceneDrawSurf = numDrawSurfs; }

void RE_AddDrawSurfToScene(const drawSurf_t *surf) {
	backEndData_t *slot = backEndData[tr.smpFrame & 1];
	if (!tr.registered || !slot || !surf)
		return;
	// The limit covers all scenes of the frame together, since numDrawSurfs goes back to 0 only in
	// RE_EndFrame.
	if (numDrawSurfs >= MAX_DRAWSURFS) {
		if (!drawSurfsFullWarned) {
			drawSurfsFullWarned = qtrue;
			ri.Printf(PRINT_WARNING, "^3WARNING: RE_AddDrawSurfToScene: %i surfaces reached, "
			                         "surface dropped\n",
			          MAX_DRAWSURFS);
		}
		return;
	}
	slot->drawSurfs[numDrawSurfs++] = *surf;
}

// Symmetric perspective projection, column-major as glLoadMatrixf takes it.
static void R_SetupProjection(viewParms_t *vp) {
	const float n = vp->zNear, f = vp->zFar;
	// The angle is in degrees, and dividing by 360 instead of 180 halves it: a fovX of 90 gives
	// tan(45 degrees) = 1, so sx is 1.
	const float sx = 1.0f / tanf(vp->fovX * std::numbers::pi_v<float> / 360.0f);
	const float sy = 1.0f / tanf(vp->fovY * std::numbers::pi_v<float> / 360.0f);
	float *m = vp->projectionMatrix;
	memset(m, 0, sizeof(vp->projectionMatrix));
	m[0] = sx;
	m[5] = sy;
	// Depth runs from -1 at the near plane to 1 at the far one. With n = 4 and f = 4096, m[10] is
	// about -1.00196 and m[14] about -8.00782: eye z -4 gives clip z -4 over w 4, which is -1.
	m[10] = -(f + n) / (f - n);
	m[11] = -1.0f;
	m[14] = -2.0f * f * n / (f - n);
}

// World to GL eye space. The world's axes are x forward, y left, z up; GL
// looks down -z with x right and y up, so eye x = -left, y = up, z = -forward.
static void R_SetupModelView(orientationr_t *ori, const vec3_t origin, const vec3_t axis[3]) {
	const float *fwd = axis[0], *left = axis[1], *up = axis[2];
	float *m = ori->modelMatrix;
	const float dl = left[0] * origin[0] + left[1] * origin[1] + left[2] * origin[2];
	const float du = up[0] * origin[0] + up[1] * origin[1] + up[2] * origin[2];
	const float df = fwd[0] * origin[0] + fwd[1] * origin[1] + fwd[2] * origin[2];
	// The rotation's rows are -left, up and -forward; the last column is the negated origin turned
	// by them, hence the signs of dl, du and df below. With unit axes and the origin at (10, 0,
	// 0), the world point (15, 0, 0) gets eye z -15 + 10 = -5, five units ahead.
	for (int c = 0; c < 3; c++) {
		m[c * 4 + 0] = -left[c];
		m[c * 4 + 1] = up[c];
		m[c * 4 + 2] = -fwd[c];
		m[c * 4 + 3] = 0.0f;
	}
	m[12] = dl;
	m[13] = -du;
	m[14] = df;
	m[15] = 1.0f;
	for (int i = 0; i < 3; i++) {
		ori->origin[i] = origin[i];
		for (int j = 0; j < 3; j++)
			ori->axis[i][j] = axis[i][j];
	}
}

void RE_RenderScene(const refdef_t *fd) {
	if (!tr.registered)
		return;
	if (!fd) {
		ri.Printf(PRINT_WARNING, "^3WARNING: RE_RenderScene: no scene given\n");
		return;
	}
	// The field-of-view tests are written as negated ranges so that NaN is refused as well. The
	// open limits keep the half angle's tangent above zero for R_SetupProjection.
	if (fd->width < 1 || fd->height < 1 || !(fd->fov_x > 0.0f && fd->fov_x < 180.0f) ||
	    !(fd->fov_y > 0.0f && fd->fov_y < 180.0f)) {
		ri.Printf(PRINT_WARNING,
		          "^3WARNING: RE_RenderScene: bad view %ix%i, fov %g by %g; scene dropped\n",
		          fd->width, fd->height, fd->fov_x, fd->fov_y);
		return;
	}
	backEndData_t *slot = backEndData[tr.smpFrame & 1];
	if (!slot)
		return;

	drawSurfsCommand_t cmd = {};

	trRefdef_t &rd = cmd.refdef;
	rd.x = fd->x;
	rd.y = fd->y;
	rd.width = fd->width;
	rd.height = fd->height;
	rd.fov_x = fd->fov_x;
	rd.fov_y = fd->fov_y;
	for (int i = 0; i < 3; i++) {
		rd.vieworg[i] = fd->vieworg[i];
		for (int j = 0; j < 3; j++)
			rd.viewaxis[i][j] = fd->viewaxis[i][j];
	}
	rd.time = fd->time;
	rd.rdflags = fd->rdflags;
	rd.floatTime = fd->time * 0.001f;
	rd.numDrawSurfs = numDrawSurfs - firstSceneDrawSurf;

	viewParms_t &vp = cmd.viewParms;
	R_SetupModelView(&vp.orientation, fd->vieworg, fd->viewaxis);
	vp.world = vp.orientation;
	// the refdef counts rows from the top, GL from the bottom
	vp.viewportX = fd->x;
	// In a window 480 rows high, a view at y 40 with height 100 gets 480 - 140 = 340.
	vp.viewportY = glConfig.vidHeight - (fd->y + fd->height);
	vp.viewportWidth = fd->width;
	vp.viewportHeight = fd->height;
	vp.fovX = fd->fov_x;
	vp.fovY = fd->fov_y;
	vp.zNear = 4.0f;
	vp.zFar = 4096.0f;
	vp.frameCount = tr.frameCount;
	R_SetupProjection(&vp);

	cmd.commandId = RC_DRAW_SURFS;
	cmd.drawSurfs = slot->drawSurfs + firstSceneDrawSurf;
	cmd.numDrawSurfs = numDrawSurfs - firstSceneDrawSurf;
	// When the list has no room, firstSceneDrawSurf stays put: the surfaces remain collected and
	// go into the next scene unless RE_ClearScene drops them.
	if (!R_AddCommand(cmd))
		return;
	tr.sceneCount++;
	firstSceneDrawSurf = numDrawSurfs;
}

// Only notes the name; R_IssueAfterFrame queues the command once the next frame has been swapped.
void RE_TakeScreenshot(const char *qpath) {
	if (!qpath || !qpath[0]) {
		ri.Printf(PRINT_WARNING, "^3WARNING: RE_TakeScreenshot: no file name\n");
		return;
	}
	// A long name is refused, since Q_strncpyz would cut it to a different file name.
	if (strlen(qpath) >= MAX_QPATH) {
		ri.Printf(PRINT_WARNING, "^3WARNING: RE_TakeScreenshot: file name too long\n");
		return;
	}
	if (numScreenshots == maxScreenshots) {
		// Room grows 4, 8, 16 and so on. If realloc fails, the old array is still valid, so the
		// requests already noted are kept.
		const int more = maxScreenshots ? maxScreenshots * 2 : 4;
		void *grown = realloc(screenshotNames, sizeof(*screenshotNames) * static_cast<size_t>(more));
		if (!grown) {
			ri.Printf(PRINT_WARNING, "^3WARNING: RE_TakeScreenshot: out of memory, %s not taken\n",
			          qpath);
			return;
		}
		screenshotNames = static_cast<char (*)[MAX_QPATH]>(grown);
		maxScreenshots = more;
	}
	Q_strncpyz(screenshotNames[numScreenshots++], qpath, MAX_QPATH);
}

void RE_TakeVideoFrame(int width, int height, byte *captureBuffer) {
	if (width < 1 || height < 1 || !captureBuffer) {
		ri.Printf(PRINT_WARNING, "^3WARNING: RE_TakeVideoFrame: bad frame %ix%i\n", width, height);
		return;
	}
	videoFrameRequest.width = width;
	videoFrameRequest.height = height;
	// Just the pointer is stored: the caller's buffer must stay valid until RE_EndFrame has run
	// the command.
	videoFrameRequest.captureBuffer = captureBuffer;
	videoFramePending = qtrue;
}
