// The tessellator and its flush, and the surface-list drawer that fills it
// from a 3D view's surfaces.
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
