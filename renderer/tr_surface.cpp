// The engine's back-end operations around the render commands: the
// tessellator and its flush, the surface-list drawer, the image overview, the
// end of frame and the performance report.
#include "renderer/tr_local.h"

#include <cstdint>

shaderCommands_t tess;

void RB_BeginSurface(image_t *image, unsigned long stateBits) {
	// a surface is never dropped: whatever is still collected is drawn first
	if (tess.numIndexes)
		RB_EndSurface();
	tess.numIndexes = 0;
	tess.numVertexes = 0;
	tess.image = image;
	tess.stateBits = stateBits;
}

void RB_EndSurface(void) {
	QGL_RecordEngineCall("RB_EndSurface");

	int numIndexes = tess.numIndexes;
	int numVertexes = tess.numVertexes;
	if (numIndexes > SHADER_MAX_INDEXES)
		numIndexes = SHADER_MAX_INDEXES;
	if (numVertexes > SHADER_MAX_VERTEXES)
		numVertexes = SHADER_MAX_VERTEXES;
	numIndexes -= numIndexes % 3;

	if (numIndexes > 0 && numVertexes > 0) {
		GL_Bind(tess.image ? tess.image : tr.whiteImage);
		GL_State(tess.stateBits);
		qglBegin(GL_TRIANGLES);
		for (int i = 0; i < numIndexes; i += 3) {
			const glIndex_t *tri = &tess.indexes[i];
			// a triangle that names a vertex not collected is skipped whole
			if (tri[0] >= static_cast<glIndex_t>(numVertexes) ||
			    tri[1] >= static_cast<glIndex_t>(numVertexes) ||
			    tri[2] >= static_cast<glIndex_t>(numVertexes))
				continue;
			for (int k = 0; k < 3; k++) {
				const glIndex_t v = tri[k];
				qglColor4ubv(tess.vertexColors[v]);
				qglTexCoord2f(tess.texCoords[v][0], tess.texCoords[v][1]);
				qglVertex3f(tess.xyz[v][0], tess.xyz[v][1], tess.xyz[v][2]);
			}
		}
		qglEnd();
		backEnd.pc.c_vertexes += numVertexes;
		backEnd.pc.c_indexes += numIndexes;
		backEnd.pc.c_totalIndexes += numIndexes;
	}

	tess.numIndexes = 0;
	tess.numVertexes = 0;
}

// Appends one triangle or quad of the world to the tessellator, starting a
// new surface when the texture changes or the arrays are full.
static void RB_SurfaceToTess(const drawSurf_t *surf) {
	image_t *image = surf->image ? surf->image : tr.whiteImage;
	if (tess.numIndexes && (tess.image != image || tess.numVertexes + 4 > SHADER_MAX_VERTEXES ||
	                        tess.numIndexes + 6 > SHADER_MAX_INDEXES))
		RB_EndSurface();
	if (!tess.numIndexes)
		RB_BeginSurface(image, GLS_DEPTHMASK_TRUE);

	const int base = tess.numVertexes;
	for (int i = 0; i < surf->numVerts; i++) {
		float *xyz = tess.xyz[base + i];
		xyz[0] = surf->xyz[i][0];
		xyz[1] = surf->xyz[i][1];
		xyz[2] = surf->xyz[i][2];
		xyz[3] = 1.0f;
		tess.texCoords[base + i][0] = surf->st[i][0];
		tess.texCoords[base + i][1] = surf->st[i][1];
		memcpy(tess.vertexColors[base + i], surf->color, sizeof(color4ub_t));
	}
	glIndex_t *idx = &tess.indexes[tess.numIndexes];
	idx[0] = base;
	idx[1] = base + 1;
	idx[2] = base + 2;
	if (surf->numVerts == 4) {
		idx[3] = base;
		idx[4] = base + 2;
		idx[5] = base + 3;
		tess.numIndexes += 6;
	} else {
		tess.numIndexes += 3;
	}
	tess.numVertexes += surf->numVerts;
}

void RB_RenderDrawSurfList(drawSurf_t *drawSurfs, int numDrawSurfs) {
	QGL_RecordEngineCall("RB_RenderDrawSurfList");
	const viewParms_t &vp = backEnd.viewParms;

	if (r_finish->integer == 1 && !glState.finishCalled) {
		qglFinish();
		glState.finishCalled = qtrue;
	} else if (r_finish->integer == 0) {
		glState.finishCalled = qtrue;
	}

	backEnd.is2D = 0;
	qglViewport(vp.viewportX, vp.viewportY, vp.viewportWidth, vp.viewportHeight);
	qglScissor(vp.viewportX, vp.viewportY, vp.viewportWidth, vp.viewportHeight);
	qglMatrixMode(GL_PROJECTION);
	qglLoadMatrixf(vp.projectionMatrix);
	qglMatrixMode(GL_MODELVIEW);
	qglLoadMatrixf(vp.world.modelMatrix);
	qglDepthRange(0.0, 1.0);

	// depth writes must be on for the depth clear to reach the buffer
	GL_State(GLS_DEPTHMASK_TRUE);
	if (r_measureOverdraw->integer) {
		qglClearStencil(0);
		qglClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
	} else {
		qglClear(GL_DEPTH_BUFFER_BIT);
	}

	if (drawSurfs) {
		for (int i = 0; i < numDrawSurfs; i++) {
			const drawSurf_t *surf = &drawSurfs[i];
			if (surf->numVerts != 3 && surf->numVerts != 4)
				continue;
			RB_SurfaceToTess(surf);
			backEnd.pc.c_surfaces++;
		}
	}

	// the whole scene is in the frame buffer before anyone copies it
	if (tess.numIndexes)
		RB_EndSurface();
}

void RB_ShowImages(void) {
	QGL_RecordEngineCall("RB_ShowImages");

	if (!backEnd.is2D)
		RB_SetGL2D();

	qglClear(GL_COLOR_BUFFER_BIT);
	qglFinish();

	const int start = ri.Milliseconds();
	const float w = glConfig.vidWidth / 20.0f;
	const float h = glConfig.vidHeight / 15.0f;
	qglColor4f(1.0f, 1.0f, 1.0f, 1.0f);
	for (int i = 0; i < tr.numImages && i < MAX_DRAWIMAGES; i++) {
		image_t *image = tr.images[i];
		if (!image)
			continue;
		const float x = (i % 20) * w;
		const float y = static_cast<float>(i / 20) * h;
		GL_Bind(image);
		qglBegin(GL_QUADS);
		qglTexCoord2f(0, 0);
		qglVertex2f(x, y);
		qglTexCoord2f(1, 0);
		qglVertex2f(x + w, y);
		qglTexCoord2f(1, 1);
		qglVertex2f(x + w, y + h);
		qglTexCoord2f(0, 1);
		qglVertex2f(x, y + h);
		qglEnd();
	}
	qglFinish();
	const int end = ri.Milliseconds();

	ri.Printf(PRINT_ALL, "%i msec to draw all images\n",
	          static_cast<int>(static_cast<uint32_t>(end) - static_cast<uint32_t>(start)));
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

void R_PerformanceCounters(void) {
	if (r_speeds->integer == 1) {
		const int64_t pixels = static_cast<int64_t>(glConfig.vidWidth) * glConfig.vidHeight;
		const float overdraw =
		    pixels > 0 ? backEnd.pc.c_overDraw / static_cast<float>(pixels) : 0.0f;
		ri.Printf(PRINT_ALL, "%i surfs %i verts %i indexes, overdraw %.2f\n", backEnd.pc.c_surfaces,
		          backEnd.pc.c_vertexes, backEnd.pc.c_indexes, overdraw);
	}
	backEnd.pc = {};
}
