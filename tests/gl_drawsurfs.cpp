// The draw-surfaces command and the surface-list drawer it runs: the flush
// before the view is installed, the copies, the scene mark, the finish mark,
// the clears, and the pixels of the drawn surfaces.
#include <gtest/gtest.h>

#include <algorithm>

#include "renderer/tr_local.h"
#include "support/mv_test.h"

namespace {

// What the back end looked like when a spied GL entry point was called.
struct Snapshot {
	bool taken = false;
	int refdefTime = 0;
	int viewportX = 0;
	int sceneDrawn = 0;
};
Snapshot atFlush, atDrawer;
void(APIENTRY *realBegin)(GLenum);
void(APIENTRY *realViewport)(GLint, GLint, GLsizei, GLsizei);

void Take(Snapshot *s) {
	if (s->taken)
		return;
	s->taken = true;
	s->refdefTime = backEnd.refdef.time;
	s->viewportX = backEnd.viewParms.viewportX;
	s->sceneDrawn = backEnd.sceneDrawn;
}
// the pending surface is the first thing drawn with glBegin
void APIENTRY SpyBegin(GLenum mode) {
	Take(&atFlush);
	realBegin(mode);
}
// the drawer's first call sets the view's viewport
void APIENTRY SpyViewport(GLint x, GLint y, GLsizei w, GLsizei h) {
	Take(&atDrawer);
	realViewport(x, y, w, h);
}

drawSurf_t Quad(float x0, float y0, float x1, float y1, byte r, byte g, byte b) {
	drawSurf_t s = {};
	s.numVerts = 4;
	const float xy[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
	for (int i = 0; i < 4; i++) {
		s.xyz[i][0] = xy[i][0];
		s.xyz[i][1] = xy[i][1];
	}
	s.color[0] = r;
	s.color[1] = g;
	s.color[2] = b;
	s.color[3] = 255;
	return s;
}

class DrawSurfs : public ::testing::Test {
protected:
	void SetUp() override {
		Cvar_Set("r_finish", "0");
		Cvar_Set("r_measureOverdraw", "0");
		tess.numIndexes = 0;
		tess.numVertexes = 0;
		backEnd.sceneDrawn = 0;
		backEnd.is2D = 1;
		backEnd.refdef = {};
		backEnd.viewParms = {};
		cmd = {};
		cmd.commandId = RC_DRAW_SURFS;
		cmd.refdef.time = 1234;
		cmd.refdef.fov_x = 90;
		cmd.viewParms.viewportX = 7;
		cmd.viewParms.viewportWidth = 100;
		cmd.viewParms.viewportHeight = 50;
		cmd.viewParms.zFar = 4096;
		atFlush = {};
		atDrawer = {};
		QGL_ClearCalls();
		QGL_StartRecording();
	}
	void TearDown() override {
		QGL_StopRecording();
		QGL_ClearCalls();
	}
	// spies go in after recording has routed the table, and out before it
	// routes it again
	void Spy() {
		realBegin = qglBegin;
		realViewport = qglViewport;
		qglBegin = SpyBegin;
		qglViewport = SpyViewport;
	}
	void Unspy() {
		qglBegin = realBegin;
		qglViewport = realViewport;
	}
	drawSurfsCommand_t cmd;
};

TEST_F(DrawSurfs, FlushesBeforeInstallingTheView) {
	MV_PendTriangle();
	Spy();
	const void *next = RB_DrawSurfsCommand(&cmd);
	Unspy();

	ASSERT_TRUE(atFlush.taken);
	EXPECT_EQ(atFlush.refdefTime, 0);
	EXPECT_EQ(atFlush.viewportX, 0);
	EXPECT_EQ(atFlush.sceneDrawn, 0);
	ASSERT_TRUE(atDrawer.taken);
	EXPECT_EQ(atDrawer.refdefTime, 1234);
	EXPECT_EQ(atDrawer.viewportX, 7);
	EXPECT_EQ(atDrawer.sceneDrawn, 1);

	const std::vector<std::string> calls = MV_RecordedCalls();
	ASSERT_GE(calls.size(), 2u);
	EXPECT_EQ(calls.front(), "RB_EndSurface()");
	const auto drawer = std::find(calls.begin(), calls.end(), "RB_RenderDrawSurfList()");
	ASSERT_NE(drawer, calls.end());
	EXPECT_EQ(std::count(calls.begin(), drawer, "RB_EndSurface()"), 1);

	EXPECT_EQ(memcmp(&backEnd.refdef, &cmd.refdef, sizeof(cmd.refdef)), 0);
	EXPECT_EQ(memcmp(&backEnd.viewParms, &cmd.viewParms, sizeof(cmd.viewParms)), 0);
	EXPECT_EQ(backEnd.sceneDrawn, 1);
	EXPECT_EQ(backEnd.is2D, 0);
	EXPECT_EQ(tess.numIndexes, 0);
	EXPECT_EQ(next, &cmd + 1);
}

TEST_F(DrawSurfs, EmptyListStillInstallsTheViewWithoutAFlush) {
	const void *next = RB_DrawSurfsCommand(&cmd);
	const std::vector<std::string> calls = MV_RecordedCalls();
	ASSERT_FALSE(calls.empty());
	EXPECT_EQ(calls.front(), "RB_RenderDrawSurfList()");
	EXPECT_EQ(std::count(calls.begin(), calls.end(), "RB_EndSurface()"), 0);
	EXPECT_EQ(backEnd.sceneDrawn, 1);
	EXPECT_EQ(backEnd.is2D, 0);
	EXPECT_EQ(next, &cmd + 1);

	// the record has one size whatever the count
	drawSurf_t surfs[5];
	for (drawSurf_t &s : surfs)
		s = Quad(0, 0, 1, 1, 0, 0, 0);
	cmd.drawSurfs = surfs;
	cmd.numDrawSurfs = 5;
	EXPECT_EQ(RB_DrawSurfsCommand(&cmd), &cmd + 1);
	EXPECT_EQ(tess.numIndexes, 0); // nothing left pending
}

TEST_F(DrawSurfs, SecondViewReplacesTheFirst) {
	RB_DrawSurfsCommand(&cmd);
	drawSurfsCommand_t second = cmd;
	second.refdef.time = 99;
	second.refdef.x = 3;
	second.viewParms.viewportX = 20;
	second.viewParms.zNear = 8;
	RB_DrawSurfsCommand(&second);
	EXPECT_EQ(memcmp(&backEnd.refdef, &second.refdef, sizeof(second.refdef)), 0);
	EXPECT_EQ(memcmp(&backEnd.viewParms, &second.viewParms, sizeof(second.viewParms)), 0);
	EXPECT_EQ(backEnd.sceneDrawn, 1);
}

TEST_F(DrawSurfs, DrawerSetsUpTheViewAndClears) {
	cmd.viewParms.viewportY = 9;
	// from the 2D state, so the drawer's own state change is known
	QGL_StopRecording();
	GL_State(0x10065);
	QGL_ClearCalls();
	QGL_StartRecording();
	RB_DrawSurfsCommand(&cmd);
	std::vector<std::string> calls = MV_RecordedCalls();
	EXPECT_EQ(calls, (std::vector<std::string>{
	                     "RB_RenderDrawSurfList()", "glViewport(7, 9, 100, 50)",
	                     "glScissor(7, 9, 100, 50)", "glMatrixMode(GL_PROJECTION)", "glLoadMatrixf(0)",
	                     "glMatrixMode(GL_MODELVIEW)", "glLoadMatrixf(0)", "glDepthRange(0, 1)",
	                     "GL_State(GLS_DEPTHMASK_TRUE)", "glDisable(GL_BLEND)", "glDepthMask(GL_TRUE)",
	                     "glEnable(GL_DEPTH_TEST)", "glClear(GL_DEPTH_BUFFER_BIT)"}));

	// the stencil is cleared too while overdraw is measured
	QGL_ClearCalls();
	Cvar_Set("r_measureOverdraw", "1");
	RB_DrawSurfsCommand(&cmd);
	Cvar_Set("r_measureOverdraw", "0");
	calls = MV_RecordedCalls();
	const auto clearStencil = std::find(calls.begin(), calls.end(), "glClearStencil(0)");
	ASSERT_NE(clearStencil, calls.end());
	EXPECT_EQ(*(clearStencil + 1), "glClear(GL_DEPTH_BUFFER_BIT|GL_STENCIL_BUFFER_BIT)");
}

TEST_F(DrawSurfs, FinishMarkFollowsRFinish) {
	struct Case {
		const char *finish;
		qboolean markBefore;
		bool glFinish;
		qboolean markAfter;
	};
	const Case cases[] = {
	    {"1", qfalse, true, qtrue},  {"1", qtrue, false, qtrue},  {"0", qfalse, false, qtrue},
	    {"0", qtrue, false, qtrue},  {"2", qfalse, false, qfalse}, {"2", qtrue, false, qtrue},
	    {"-1", qfalse, false, qfalse},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(::testing::Message() << "r_finish " << c.finish << " mark " << c.markBefore);
		Cvar_Set("r_finish", c.finish);
		glState.finishCalled = c.markBefore;
		QGL_ClearCalls();
		RB_DrawSurfsCommand(&cmd);
		const std::vector<std::string> calls = MV_RecordedCalls();
		EXPECT_EQ(std::count(calls.begin(), calls.end(), "glFinish()"), c.glFinish ? 1 : 0);
		EXPECT_EQ(glState.finishCalled, c.markAfter);
	}
	Cvar_Set("r_finish", "0");
}

// The drawn surfaces land in the frame buffer: flat colours on the white
// image reach the screen unchanged (modulate by 1, blending off), so the
// bytes must match exactly.
TEST_F(DrawSurfs, SurfacesReachTheFrameBuffer) {
	QGL_StopRecording();
	qglDisable(GL_SCISSOR_TEST);
	qglClearColor(0, 0, 0, 1);
	qglClear(GL_COLOR_BUFFER_BIT);
	MV_PixelView(&cmd.viewParms);
	drawSurf_t surfs[3] = {
	    Quad(10, 10, 110, 60, 255, 0, 0),
	    Quad(60, 30, 160, 90, 0, 200, 0), // over the red one: depth less-or-equal, drawn later
	};
	// a triangle that covers the lower-left half of [200,300) x [10,110)
	surfs[2] = Quad(200, 10, 300, 10, 0, 0, 150);
	surfs[2].numVerts = 3;
	surfs[2].xyz[2][0] = 200;
	surfs[2].xyz[2][1] = 110;
	cmd.drawSurfs = surfs;
	cmd.numDrawSurfs = 3;
	RB_DrawSurfsCommand(&cmd);

	struct Probe {
		int x, y;
		byte r, g, b;
	};
	const Probe probes[] = {
	    {15, 15, 255, 0, 0}, {100, 50, 0, 200, 0}, {150, 80, 0, 200, 0},
	    {5, 5, 0, 0, 0},     {205, 15, 0, 0, 150}, {295, 105, 0, 0, 0},
	};
	for (const Probe &p : probes) {
		SCOPED_TRACE(::testing::Message() << p.x << "," << p.y);
		const std::vector<unsigned char> px = MV_ReadPixels(p.x, p.y, 1, 1);
		EXPECT_EQ(px[0], p.r);
		EXPECT_EQ(px[1], p.g);
		EXPECT_EQ(px[2], p.b);
	}
	EXPECT_EQ(tess.numIndexes, 0);
	QGL_StartRecording();
}

} // namespace
