// The buffer swap and the end-of-frame duties around it: the order of its
// steps, the finish mark, the GL log's marker line, the per-frame marks, the
// overdraw count in real stencil values, and the end of frame's swap, full-screen
// change and log switch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>
#include <fstream>
#include <sstream>

#include "renderer/tr_local.h"
#include "support/mv_test.h"

namespace {

// 17 asterisks, a blank, the name, a blank, 17 asterisks, three line feeds
const std::string kMarker = std::string(17, '*') + " RB_SwapBuffers " + std::string(17, '*') + "\n\n\n";

swapBuffersCommand_t swapCmd[2] = {{RC_SWAP_BUFFERS}, {RC_END_OF_LIST}};

int vidRestarts;
void CountVidRestart(void) { vidRestarts++; }

class Swap : public ::testing::Test {
protected:
	void SetUp() override {
		Cvar_Set("r_showImages", "0");
		Cvar_Set("r_measureOverdraw", "0");
		Cvar_Set("r_logFile", "0");
		Cvar_Set("r_drawBuffer", "GL_BACK");
		Cvar_Set("r_speeds", "0");
		tess.numIndexes = 0;
		tess.numVertexes = 0;
		glState.finishCalled = qtrue;
		QGL_ClearCalls();
		QGL_StartRecording();
	}
	void TearDown() override {
		QGL_StopRecording();
		QGL_ClearCalls();
		Cvar_Set("r_logFile", "0");
		Cvar_Set("r_drawBuffer", "GL_BACK");
		Cvar_Set("r_measureOverdraw", "0");
		// closes a log file a test opened; the table stays on the driver
		QGL_Shutdown();
	}
};

TEST_F(Swap, QuietSwapEndsTheFrameAndClearsTheMarks) {
	backEnd.is2D = 1;
	backEnd.bloomRun = 1;
	backEnd.sceneDrawn = 1;
	const void *next = RB_SwapBuffers(&swapCmd[0]);
	EXPECT_EQ(MV_RecordedCalls(), (std::vector<std::string>{"RB_EndFrame()", "GLimp_SwapBuffers()",
	                                                        "glGetError()"}));
	EXPECT_EQ(next, &swapCmd[1]);
	EXPECT_EQ(*static_cast<const int *>(next), RC_END_OF_LIST);
	EXPECT_EQ(backEnd.is2D, 0);
	EXPECT_EQ(backEnd.bloomRun, 0);
	EXPECT_EQ(backEnd.sceneDrawn, 0);
	EXPECT_EQ(glState.finishCalled, qtrue);
}

// The end of frame's error check reads the marks as they stand then.
GLenum(APIENTRY *realGetError)(void);
int marksAtEndOfFrame[3];
int endOfFrameChecks;
GLenum APIENTRY MarkSpyGetError(void) {
	if (endOfFrameChecks++ == 0) {
		marksAtEndOfFrame[0] = backEnd.is2D;
		marksAtEndOfFrame[1] = backEnd.bloomRun;
		marksAtEndOfFrame[2] = backEnd.sceneDrawn;
	}
	return realGetError();
}

// The marks belong to the frame being ended: whatever runs inside the engine's
// end of frame still sees them, and only the next frame starts clear.
TEST_F(Swap, MarksAreClearedOnlyAfterTheEndOfFrame) {
	backEnd.is2D = 1;
	backEnd.bloomRun = 1;
	backEnd.sceneDrawn = 1;
	realGetError = qglGetError;
	qglGetError = MarkSpyGetError;
	endOfFrameChecks = 0;
	memset(marksAtEndOfFrame, 0, sizeof(marksAtEndOfFrame));
	RB_SwapBuffers(&swapCmd[0]);
	qglGetError = realGetError;
	ASSERT_GT(endOfFrameChecks, 0);
	EXPECT_EQ(marksAtEndOfFrame[0], 1) << "is2D";
	EXPECT_EQ(marksAtEndOfFrame[1], 1) << "bloomRun";
	EXPECT_EQ(marksAtEndOfFrame[2], 1) << "sceneDrawn";
	EXPECT_EQ(backEnd.is2D | backEnd.bloomRun | backEnd.sceneDrawn, 0);
}

TEST_F(Swap, MarksAreClearedWhateverTheyWere) {
	for (int bits = 0; bits < 8; bits++) {
		SCOPED_TRACE(bits);
		backEnd.is2D = bits & 1;
		backEnd.bloomRun = (bits >> 1) & 1;
		backEnd.sceneDrawn = (bits >> 2) & 1;
		RB_SwapBuffers(&swapCmd[0]);
		EXPECT_EQ(backEnd.is2D | backEnd.bloomRun | backEnd.sceneDrawn, 0);
	}
	// also when the bloom pass ran right before the swap in the loop
	Cvar_Set("r_bloom", "1");
	backEnd.sceneDrawn = 1;
	backEnd.bloomRun = 0;
	RB_RunRenderCommands(&swapCmd[0]);
	Cvar_Set("r_bloom", "0");
	EXPECT_EQ(backEnd.is2D | backEnd.bloomRun | backEnd.sceneDrawn, 0);
}

TEST_F(Swap, StepsRunInOrder) {
	MV_PendTriangle();
	Cvar_Set("r_showImages", "1");
	Cvar_Set("r_measureOverdraw", "1");
	glState.finishCalled = qfalse;
	RB_SwapBuffers(&swapCmd[0]);
	const std::vector<std::string> calls = MV_RecordedCalls();

	auto at = [&](const std::string &name) {
		return std::find(calls.begin(), calls.end(), name) - calls.begin();
	};
	const auto flush = at("RB_EndSurface()");
	const auto show = at("RB_ShowImages()");
	const auto read = at("glReadPixels(0, 0, 640, 480, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, 0)");
	const auto end = at("RB_EndFrame()");
	ASSERT_LT(end, static_cast<long>(calls.size()));
	EXPECT_EQ(flush, 0);
	EXPECT_LT(flush, show);
	EXPECT_LT(show, read);
	EXPECT_LT(read, end);
	// the read is made with tight rows and the alignment given back
	EXPECT_EQ(calls[read - 1], "glPixelStorei(GL_PACK_ALIGNMENT, 1)");
	EXPECT_EQ(calls[read + 1], "glPixelStorei(GL_PACK_ALIGNMENT, 4)");
	// the swap's own finish comes after the read, right before the end of frame
	EXPECT_EQ(calls[end - 1], "glFinish()");
	EXPECT_EQ(glState.finishCalled, qfalse);
	EXPECT_EQ(tess.numIndexes, 0);
}

TEST_F(Swap, FinishExactlyWhenTheMarkIsClear) {
	for (qboolean mark : {qfalse, qtrue}) {
		SCOPED_TRACE(mark);
		glState.finishCalled = mark;
		QGL_ClearCalls();
		RB_SwapBuffers(&swapCmd[0]);
		const std::vector<std::string> calls = MV_RecordedCalls();
		EXPECT_EQ(std::count(calls.begin(), calls.end(), "glFinish()"), mark ? 0 : 1);
		EXPECT_EQ(glState.finishCalled, mark);
	}
}

// What each swap adds to the log, byte for byte: the marker, and while GL
// calls are logged, the end of frame's error check behind it.
TEST_F(Swap, MarkerLineGoesToAnOpenLogOnly) {
	const std::string logPath = std::string(MV_TestHome()) + "/gl.log";
	ASSERT_FALSE(QGL_LogFileOpen());
	auto swapAdds = [&]() {
		QGL_LogComment(""); // flushes
		const std::string before = MV_ReadFile(logPath);
		RB_SwapBuffers(&swapCmd[0]);
		QGL_LogComment("");
		const std::string after = MV_ReadFile(logPath);
		EXPECT_EQ(after.compare(0, before.size(), before), 0) << "the log was rewritten";
		return after.substr(std::min(before.size(), after.size()));
	};

	// the frame that switches logging on opens the file only at its end
	Cvar_Set("r_logFile", "1");
	EXPECT_EQ(swapAdds(), "");
	ASSERT_TRUE(QGL_LogFileOpen());

	EXPECT_EQ(swapAdds(), kMarker + "glGetError()\n");

	// logging off: the file stays open and still takes the marker, from the
	// frame after the one that switches it off on
	Cvar_Set("r_logFile", "0");
	EXPECT_EQ(swapAdds(), kMarker + "glGetError()\n");
	EXPECT_EQ(swapAdds(), kMarker);
	EXPECT_TRUE(QGL_LogFileOpen());
}

TEST_F(Swap, LogFileThatCannotBeCreatedWarnsAndStaysOff) {
	const std::string savedHome = Cvar_VariableString("fs_homepath");
	// a home below a regular file: no folder can be made there, root or not
	const std::string blocker = savedHome + "/blocker";
	{ std::ofstream(blocker) << "x"; }
	Cvar_Set2("fs_homepath", (blocker + "/home").c_str(), qtrue);

	MV_CaptureConsole();
	Cvar_Set("r_logFile", "1");
	RB_SwapBuffers(&swapCmd[0]);
	RB_SwapBuffers(&swapCmd[0]);
	const std::string console = MV_CapturedConsole();
	Cvar_Set("r_logFile", "0");
	Cvar_Set2("fs_homepath", savedHome.c_str(), qtrue);

	const size_t first = console.find("WARNING: could not open GL log file");
	EXPECT_NE(first, std::string::npos) << console;
	// the swap hands r_logFile on every frame; the failure is told once
	EXPECT_EQ(console.find("WARNING: could not open GL log file", first + 1), std::string::npos)
	    << console;
	EXPECT_FALSE(QGL_LogFileOpen());
	EXPECT_EQ(backEnd.sceneDrawn | backEnd.bloomRun | backEnd.is2D, 0);
}

TEST_F(Swap, FrontBufferDrawingIsNotSwapped) {
	for (const char *name : {"GL_FRONT", "gl_front", "Gl_FrOnT"}) {
		SCOPED_TRACE(name);
		Cvar_Set("r_drawBuffer", name);
		QGL_ClearCalls();
		RB_SwapBuffers(&swapCmd[0]);
		EXPECT_EQ(MV_RecordedCalls(), (std::vector<std::string>{"RB_EndFrame()", "glGetError()"}));
	}
	for (const char *name : {"GL_BACK", "GL_FRONTX", "nonsense"}) {
		SCOPED_TRACE(name);
		Cvar_Set("r_drawBuffer", name);
		QGL_ClearCalls();
		RB_SwapBuffers(&swapCmd[0]);
		EXPECT_EQ(MV_RecordedCalls(), (std::vector<std::string>{"RB_EndFrame()", "GLimp_SwapBuffers()",
		                                                        "glGetError()"}));
	}
}

TEST_F(Swap, AnErrorLeftByTheFrameIsReportedAtItsEndAndNotAgain) {
	MV_CaptureConsole();
	RB_SwapBuffers(&swapCmd[0]);
	EXPECT_EQ(MV_CapturedConsole().find("GL error"), std::string::npos);

	struct Case {
		const char *what;
		void (*fault)(void);
		const char *line;
	};
	const Case cases[] = {
	    {"unknown capability", [] { qglEnable(0xFFFF); }, "^1GL error 0x500 pending at end of frame\n"},
	    // the pbuffer has no stereo: what a stray r_drawBuffer command would leave
	    {"no right buffer", [] { qglDrawBuffer(GL_BACK_RIGHT); },
	     "^1GL error 0x502 pending at end of frame\n"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		MV_CaptureConsole();
		c.fault();
		RB_SwapBuffers(&swapCmd[0]);
		RB_SwapBuffers(&swapCmd[0]);
		const std::string console = MV_CapturedConsole();
		EXPECT_EQ(MV_CountOf(console, "GL error"), 1u) << console;
		EXPECT_EQ(MV_CountOf(console, c.line), 1u) << console;
		EXPECT_EQ(qglGetError(), static_cast<GLenum>(GL_NO_ERROR));
	}
}

TEST_F(Swap, FullscreenChangeOnTheHeadlessContextQueuesOneRestart) {
	ASSERT_EQ(glConfig.windowed, 0);
	Cbuf_Execute();
	vidRestarts = 0;
	Cmd_RemoveCommand("vid_restart");
	Cmd_AddCommand("vid_restart", CountVidRestart);

	Cvar_Set("r_fullscreen", "1");
	for (int frame = 0; frame < 3; frame++)
		RB_SwapBuffers(&swapCmd[0]);
	Cbuf_Execute();
	EXPECT_EQ(vidRestarts, 1);

	// back to what the context already is: nothing to do
	Cvar_Set("r_fullscreen", "0");
	RB_SwapBuffers(&swapCmd[0]);
	Cbuf_Execute();
	EXPECT_EQ(vidRestarts, 1);

	Cmd_RemoveCommand("vid_restart");
}

// The temporary allocator as the swap uses it.
refimport_t engineRi;
std::vector<std::string> tempEvents;
void *WatchAllocateTemp(int size) {
	void *block = engineRi.Hunk_AllocateTempMemory(size);
	tempEvents.push_back("take " + std::to_string(size) + " at " + std::to_string(reinterpret_cast<uintptr_t>(block)));
	return block;
}
void WatchFreeTemp(void *block) {
	tempEvents.push_back("give " + std::to_string(reinterpret_cast<uintptr_t>(block)));
	engineRi.Hunk_FreeTempMemory(block);
}

// Every pixel's count at 200, as after 200 fragments: beyond what a signed
// byte holds. The total grows by the sum, converted once, over what it held,
// and the one buffer of width * height bytes goes back within the swap.
TEST_F(Swap, OverdrawAddsTheUnsignedSumAndGivesItsBufferBack) {
	const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
	qglDisable(GL_SCISSOR_TEST);
	qglClearStencil(200);
	qglClear(GL_STENCIL_BUFFER_BIT);
	qglClearStencil(0);
	if (scissor)
		qglEnable(GL_SCISSOR_TEST);

	engineRi = ri;
	ri.Hunk_AllocateTempMemory = WatchAllocateTemp;
	ri.Hunk_FreeTempMemory = WatchFreeTemp;
	tempEvents.clear();
	Cvar_Set("r_measureOverdraw", "1");
	backEnd.pc.c_overDraw = 1000.0f;
	RB_SwapBuffers(&swapCmd[0]);
	ri = engineRi;

	const long long sum = 640LL * 480 * 200;
	EXPECT_EQ(backEnd.pc.c_overDraw, static_cast<float>(sum) + 1000.0f);
	ASSERT_EQ(tempEvents.size(), 2u);
	const std::string taken = tempEvents[0];
	EXPECT_EQ(taken.substr(0, taken.find(" at ")), "take " + std::to_string(640 * 480));
	EXPECT_EQ(tempEvents[1], "give " + taken.substr(taken.find(" at ") + 4));
	backEnd.pc.c_overDraw = 0;
}

// Overdraw in real stencil values, on a screen whose width is not a multiple
// of four: the read must neither overrun its width * height bytes nor shift
// rows, and the total must equal the exact fragment count.
TEST_F(Swap, OverdrawCountsEveryFragmentExactly) {
	QGL_StopRecording();
	MV_RendererStart(637, 479);
	ASSERT_EQ(glConfig.vidWidth, 637);
	ASSERT_EQ(glConfig.vidHeight, 479);
	const int W = 637, H = 479;

	// quads with whole-pixel corners in a view that maps units to pixels
	struct Rect {
		int x0, y0, x1, y1;
	};
	const Rect rects[] = {
	    {0, 0, W, H},          // the whole screen
	    {10, 20, 300, 200},    // inside it
	    {600, 450, 700, 500},  // over the top-right corner, clipped
	    {-50, -50, 20, 30},    // over the bottom-left corner, clipped
	    {100, 100, 101, 479},  // one column
	};
	std::vector<drawSurf_t> surfs;
	long long expected = 0;
	auto add = [&](const Rect &r) {
		drawSurf_t s = {};
		s.numVerts = 4;
		const int xy[4][2] = {{r.x0, r.y0}, {r.x1, r.y0}, {r.x1, r.y1}, {r.x0, r.y1}};
		for (int i = 0; i < 4; i++) {
			s.xyz[i][0] = static_cast<float>(xy[i][0]);
			s.xyz[i][1] = static_cast<float>(xy[i][1]);
		}
		memset(s.color, 255, sizeof(s.color));
		surfs.push_back(s);
		const long long w = std::min(r.x1, W) - std::max(r.x0, 0);
		const long long h = std::min(r.y1, H) - std::max(r.y0, 0);
		expected += w * h;
	};
	for (const Rect &r : rects)
		add(r);
	// a square drawn 130 times over: 131 fragments at each of its pixels,
	// more than a signed byte holds
	for (int i = 0; i < 130; i++)
		add({400, 300, 410, 306});

	Cvar_Set("r_measureOverdraw", "1");
	Cvar_Set("r_speeds", "1");
	RE_BeginFrame();
	drawSurfsCommand_t cmd = {};
	cmd.commandId = RC_DRAW_SURFS;
	MV_PixelView(&cmd.viewParms);
	cmd.drawSurfs = surfs.data();
	cmd.numDrawSurfs = static_cast<int>(surfs.size());
	ASSERT_TRUE(R_AddCommand(cmd));
	RE_EndFrame(nullptr, nullptr);
	EXPECT_EQ(static_cast<long long>(backEnd.pc.c_overDraw), expected);

	// the next frame's report divides by the pixel count, then zeroes; a 3D
	// view with nothing in it clears the stencil, so that frame adds 0
	MV_CaptureConsole();
	RE_BeginFrame();
	drawSurfsCommand_t empty = {};
	empty.commandId = RC_DRAW_SURFS;
	empty.viewParms = cmd.viewParms;
	ASSERT_TRUE(R_AddCommand(empty));
	RE_EndFrame(nullptr, nullptr);
	char line[64];
	snprintf(line, sizeof(line), "overdraw %.2f\n", static_cast<float>(expected) / (W * H));
	EXPECT_NE(MV_CapturedConsole().find(line), std::string::npos) << MV_CapturedConsole();
	EXPECT_EQ(backEnd.pc.c_overDraw, 0.0f);

	Cvar_Set("r_speeds", "0");
	Cvar_Set("r_measureOverdraw", "0");
	RE_BeginFrame(); // turns the stencil test off again
	RE_EndFrame(nullptr, nullptr);
	MV_RendererStart(640, 480);
	QGL_StartRecording();
}

} // namespace
