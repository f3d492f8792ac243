// The back end's 2D projection: pixels from the top-left corner of the screen.
#include "renderer/tr_local.h"

void RB_SetGL2D(void) {
	QGL_RecordEngineCall("RB_SetGL2D");

	backEnd.is2D = 1;

	const int width = glConfig.vidWidth;
	const int height = glConfig.vidHeight;

	qglViewport(0, 0, width, height);
	qglScissor(0, 0, width, height);

	// y grows downwards, so screen rows and 2D coordinates agree with the
	// overlay's layout; the depth range is irrelevant with the depth test off.
	qglMatrixMode(GL_PROJECTION);
	qglLoadIdentity();
	qglOrtho(0, width, height, 0, 0, 1);
	qglMatrixMode(GL_MODELVIEW);
	qglLoadIdentity();

	// 2D quads have no reliable winding and must never be clipped by a
	// portal or mirror plane left over from the 3D view.
	GL_Cull(CT_TWO_SIDED);
	qglDisable(GL_CLIP_PLANE0);

	GL_State(GLS_DEPTHTEST_DISABLE | GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA);
}
