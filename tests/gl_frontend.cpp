// The front end that writes the command lists: record layout, a full buffer,
// the issue, the frame's begin and end, the scene's view and the commands
// that read the finished frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>

#include "renderer/tr_local.h"
#include "support/mv_test.h"

namespace {

renderCommandList_t *List(void) { return &backEndData[tr.smpFrame]->commands; }

std::vector<int> clockScript;
size_t clockCalls;
int ScriptedClock(void) {
	const size_t i = clockCalls++;
	return i < clockScript.size() ? clockScript[i] : 100000 + static_cast<int>(i);
}

int CountWarnings(const std::string &text) {
	int n = 0;
	for (size_t at = text.find("WARNING"); at != std::string::npos; at = text.find("WARNING", at + 1))
		n++;
	return n;
}

class FrontEnd : public ::testing::Test {
protected:
	void SetUp() override {
		Cvar_Set("r_skipBackEnd", "0");
		Cvar_Set("r_measureOverdraw", "0");
		Cvar_Set("r_drawBuffer", "GL_BACK");
		Cvar_Set("r_speeds", "0");
		Cvar_Set("r_bloom", "0");
		Cvar_Set("cg_shadows", "1");
		List()->used = 0;
		RE_ClearScene();
		savedClock = ri.Milliseconds;
		QGL_ClearCalls();
		QGL_StartRecording();
	}
	void TearDown() override {
		QGL_StopRecording();
		QGL_ClearCalls();
		ri.Milliseconds = savedClock;
		List()->used = 0;
		Cvar_Set("r_bloom", "0");
	}
	int (*savedClock)(void) = nullptr;
};

// Each record is as long as its fields, the next begins right behind it, and
// the end-of-list code follows the last; a record holding a pointer then
// sits at a 4-byte offset and reads back whole through a copy.
TEST_F(FrontEnd, RecordsLieBackToBackWithoutPadding) {
	const float red[4] = {1, 0, 0, 1};
	RE_SetColor(red);
	const int afterColor = List()->used;
	RE_StretchPic(1, 2, 3, 4, 0, 0, 1, 1, nullptr);
	const int afterPic = List()->used;
	swapBuffersCommand_t swap = {};
	swap.commandId = RC_SWAP_BUFFERS;
	ASSERT_TRUE(R_AddCommand(swap));
	const int afterSwap = List()->used;
	Cvar_Set("r_skipBackEnd", "1");
	R_IssueRenderCommands(qfalse);
	Cvar_Set("r_skipBackEnd", "0");

	EXPECT_EQ(afterColor, 4 + 4 * 4); // the id and four floats
	EXPECT_EQ(afterPic - afterColor, static_cast<int>(sizeof(stretchPicCommand_t)));
	EXPECT_EQ(afterSwap - afterPic, 4); // the id alone
	const byte *cmds = List()->cmds;
	const int ids[] = {RB_ReadCommand<int>(cmds), RB_ReadCommand<int>(cmds + afterColor),
	                   RB_ReadCommand<int>(cmds + afterPic), RB_ReadCommand<int>(cmds + afterSwap)};
	EXPECT_EQ(std::vector<int>(ids, ids + 4),
	          (std::vector<int>{RC_SET_COLOR, RC_STRETCH_PIC, RC_SWAP_BUFFERS, RC_END_OF_LIST}));

	const stretchPicCommand_t pic = RB_ReadCommand<stretchPicCommand_t>(cmds + afterColor);
	EXPECT_EQ(pic.image, tr.whiteImage);
	EXPECT_EQ(pic.x, 1.0f);
	EXPECT_EQ(pic.w, 3.0f);
	EXPECT_EQ(pic.t2, 1.0f);

	// no colour means white
	List()->used = 0;
	RE_SetColor(nullptr);
	const setColorCommand_t white = RB_ReadCommand<setColorCommand_t>(cmds);
	for (float c : white.color)
		EXPECT_EQ(c, 1.0f);
}

TEST_F(FrontEnd, FullBufferDropsWithOneWarningAndNeverOverruns) {
	MV_CaptureConsole();
	for (int bytes : {0, -1, -8, INT_MIN, INT_MAX, MAX_RENDER_COMMANDS + 1})
		EXPECT_EQ(R_GetCommandBuffer(bytes), nullptr) << bytes;

	RE_BeginFrame(); // a new frame may warn again
	MV_CaptureConsole();
	int records = 0;
	while (R_GetCommandBuffer(sizeof(setColorCommand_t)))
		records++;
	EXPECT_GT(records, 0);
	const int used = List()->used;
	EXPECT_LE(used + static_cast<int>(sizeof(int)), MAX_RENDER_COMMANDS);
	RE_SetColor(nullptr);
	RE_StretchPic(0, 0, 1, 1, 0, 0, 1, 1, nullptr);
	EXPECT_EQ(List()->used, used);
	const std::string console = MV_CapturedConsole();
	EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 1) << console;
	EXPECT_NE(console.find("render command buffer full"), std::string::npos);

	// a 4-byte record and the end-of-list code behind it fill the last 8 bytes
	List()->used = MAX_RENDER_COMMANDS - 8;
	EXPECT_NE(R_GetCommandBuffer(4), nullptr);
	EXPECT_EQ(R_GetCommandBuffer(4), nullptr);
	List()->used = 0;
}

TEST_F(FrontEnd, IssueEndsTheListEmptiesTheSlotAndHonoursSkipBackEnd) {
	RE_SetColor(nullptr);
	colorMaskCommand_t mask = {};
	mask.commandId = RC_COLORMASK;
	memset(mask.rgba, GL_TRUE, sizeof(mask.rgba));
	ASSERT_TRUE(R_AddCommand(mask));
	const int used = List()->used;
	List()->cmds[used] = 0xAB; // where the end-of-list code must go

	Cvar_Set("r_skipBackEnd", "1");
	R_IssueRenderCommands(qfalse);
	Cvar_Set("r_skipBackEnd", "0");
	EXPECT_TRUE(QGL_Calls().empty());
	EXPECT_EQ(List()->used, 0);
	int end = -1;
	memcpy(&end, List()->cmds + used, sizeof(int));
	EXPECT_EQ(end, RC_END_OF_LIST);

	// the report runs before the list: it zeroes the counters, then the run
	// stores its time
	backEnd.pc.c_surfaces = 5;
	backEnd.pc.msec = 77;
	clockScript = {10, 19};
	clockCalls = 0;
	ri.Milliseconds = ScriptedClock;
	R_IssueRenderCommands(qtrue);
	EXPECT_EQ(backEnd.pc.c_surfaces, 0);
	EXPECT_EQ(backEnd.pc.msec, 9);
}

TEST_F(FrontEnd, BeginFrameSetsUpOverdrawStencil) {
	glState.finishCalled = qtrue;
	RE_BeginFrame();
	EXPECT_EQ(glState.finishCalled, qfalse);
	EXPECT_EQ(MV_RecordedCalls(), std::vector<std::string>{"glDisable(GL_STENCIL_TEST)"});

	QGL_ClearCalls();
	Cvar_Set("r_measureOverdraw", "1");
	List()->used = 0;
	RE_BeginFrame();
	EXPECT_EQ(MV_RecordedCalls(),
	          (std::vector<std::string>{"glEnable(GL_STENCIL_TEST)", "glStencilMask(0xffffffff)",
	                                    "glStencilFunc(GL_ALWAYS, 0, 0xffffffff)",
	                                    "glStencilOp(GL_KEEP, GL_INCR, GL_INCR)"}));
	EXPECT_EQ(r_measureOverdraw->integer, 1);
	RE_EndFrame(nullptr, nullptr);

	// a context that cannot count, or stencil shadows: warning, switched off
	struct Case {
		int stencilBits;
		const char *shadows;
	};
	for (const Case &c : {Case{3, "1"}, Case{0, "1"}, Case{8, "2"}}) {
		SCOPED_TRACE(::testing::Message() << c.stencilBits << " " << c.shadows);
		const int savedBits = glConfig.stencilBits;
		glConfig.stencilBits = c.stencilBits;
		Cvar_Set("cg_shadows", c.shadows);
		Cvar_Set("r_measureOverdraw", "1");
		QGL_ClearCalls();
		MV_CaptureConsole();
		RE_BeginFrame();
		glConfig.stencilBits = savedBits;
		EXPECT_NE(MV_CapturedConsole().find("WARNING: r_measureOverdraw"), std::string::npos);
		EXPECT_STREQ(r_measureOverdraw->string, "0");
		EXPECT_EQ(MV_RecordedCalls(), std::vector<std::string>{"glDisable(GL_STENCIL_TEST)"});
		RE_EndFrame(nullptr, nullptr);
	}
	Cvar_Set("cg_shadows", "1");
}

TEST_F(FrontEnd, DrawBufferComesFromRDrawBuffer) {
	struct Case {
		const char *text;
		int buffer;
		bool warns;
	};
	const Case cases[] = {
	    {"GL_BACK", GL_BACK, false},  {"gl_back", GL_BACK, false}, {"GL_FRONT", GL_FRONT, false},
	    {"Gl_Front", GL_FRONT, false}, {"nonsense", GL_BACK, true}, {"", GL_BACK, true},
	    {"GL_FRONT_AND_BACK", GL_BACK, true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		Cvar_Set("r_drawBuffer", c.text);
		List()->used = 0;
		MV_CaptureConsole();
		RE_BeginFrame();
		RE_BeginFrame(); // the same bad text warns once
		const drawBufferCommand_t cmd = RB_ReadCommand<drawBufferCommand_t>(List()->cmds);
		EXPECT_EQ(cmd.commandId, RC_DRAW_BUFFER);
		EXPECT_EQ(cmd.buffer, c.buffer);
		const std::string console = MV_CapturedConsole();
		EXPECT_EQ(CountWarnings(console), c.warns ? 1 : 0) << console;
	}
	List()->used = 0;
	Cvar_Set("r_drawBuffer", "GL_BACK");
}

TEST_F(FrontEnd, EndFrameHandsOutTheBackEndTimeOnce) {
	clockScript = {40, 52};
	clockCalls = 0;
	ri.Milliseconds = ScriptedClock;
	RE_BeginFrame();
	int front = -1, back = -1;
	RE_EndFrame(&front, &back);
	EXPECT_EQ(back, 12);
	EXPECT_EQ(backEnd.pc.msec, 0);
	EXPECT_EQ(List()->used, 0);
	// the swap ran: it is the only command that ends the frame
	const std::vector<std::string> calls = MV_RecordedCalls();
	EXPECT_NE(std::find(calls.begin(), calls.end(), "RB_EndFrame()"), calls.end());
}

// A view from the origin along +x, with +y to the left and +z up: a quad in
// the upper-left quarter of the view must land left of and above the
// screen's centre, in the viewport the refdef's top-left rectangle names.
TEST_F(FrontEnd, SceneViewFollowsTheWorldsAxes) {
	QGL_StopRecording();
	const int W = glConfig.vidWidth, H = glConfig.vidHeight;
	qglDisable(GL_SCISSOR_TEST);
	qglClearColor(0, 0, 0, 1);
	qglClear(GL_COLOR_BUFFER_BIT);

	RE_BeginFrame();
	RE_ClearScene();
	drawSurf_t quad = {};
	quad.numVerts = 4;
	const float yz[4][2] = {{0, 0}, {20, 0}, {20, 20}, {0, 20}};
	for (int i = 0; i < 4; i++) {
		quad.xyz[i][0] = 100;
		quad.xyz[i][1] = yz[i][0];
		quad.xyz[i][2] = yz[i][1];
	}
	quad.color[0] = 255;
	quad.color[3] = 255;
	RE_AddDrawSurfToScene(&quad);

	refdef_t fd = {};
	fd.x = 0;
	fd.y = 0;
	fd.width = W;
	fd.height = H;
	fd.fov_x = 90;
	fd.fov_y = static_cast<float>(2.0 * atan(static_cast<double>(H) / W) * 180.0 / std::numbers::pi);
	fd.viewaxis[0][0] = 1;
	fd.viewaxis[1][1] = 1;
	fd.viewaxis[2][2] = 1;
	RE_RenderScene(&fd);
	QGL_StartRecording();
	RE_EndFrame(nullptr, nullptr);
	QGL_StopRecording();
	const std::vector<std::string> calls = MV_RecordedCalls();
	EXPECT_NE(std::find(calls.begin(), calls.end(), "glViewport(0, 0, 640, 480)"), calls.end());

	// at distance 100 a tan(45 deg) frustum is 100 wide each way: the quad
	// spans 20% of the half-width left of centre, and 20/(100*H/W) of the
	// half-height above it
	const int left = W / 2 - W / 10, top = H / 2 + static_cast<int>(0.2 * W / 2);
	struct Probe {
		int x, y;
		bool red;
	};
	const Probe probes[] = {
	    {left + 4, H / 2 + 4, true},  {W / 2 - 4, top - 4, true},  {W / 2 + 4, H / 2 + 4, false},
	    {left + 4, H / 2 - 4, false}, {left - 4, H / 2 + 4, false}, {W / 2 - 4, top + 4, false},
	};
	for (const Probe &p : probes) {
		SCOPED_TRACE(::testing::Message() << p.x << "," << p.y);
		EXPECT_EQ(MV_ReadPixels(p.x, p.y, 1, 1)[0], p.red ? 255 : 0);
	}

	// a view in the top-left quarter: GL counts viewport rows from the bottom
	QGL_StartRecording();
	QGL_ClearCalls();
	RE_BeginFrame();
	fd.width = W / 2;
	fd.height = H / 2;
	fd.y = 10;
	RE_RenderScene(&fd);
	RE_EndFrame(nullptr, nullptr);
	const std::vector<std::string> quarter = MV_RecordedCalls();
	char expected[64];
	snprintf(expected, sizeof(expected), "glViewport(0, %d, %d, %d)", H - (10 + H / 2), W / 2, H / 2);
	EXPECT_NE(std::find(quarter.begin(), quarter.end(), expected), quarter.end());
}

TEST_F(FrontEnd, BadScenesAreDroppedWithAWarning) {
	refdef_t fd = {};
	fd.width = 100;
	fd.height = 100;
	fd.fov_x = 90;
	fd.fov_y = 90;
	const float nan = std::nanf("");
	struct Case {
		int w, h;
		float fx, fy;
	};
	for (const Case &c : {Case{0, 100, 90, 90}, Case{100, -1, 90, 90}, Case{100, 100, 0, 90},
	                      Case{100, 100, 90, 180}, Case{100, 100, nan, 90}, Case{100, 100, 90, -5}}) {
		SCOPED_TRACE(::testing::Message() << c.w << " " << c.h << " " << c.fx << " " << c.fy);
		fd.width = c.w;
		fd.height = c.h;
		fd.fov_x = c.fx;
		fd.fov_y = c.fy;
		List()->used = 0;
		MV_CaptureConsole();
		RE_RenderScene(&fd);
		EXPECT_EQ(List()->used, 0);
		EXPECT_NE(MV_CapturedConsole().find("WARNING: RE_RenderScene"), std::string::npos);
	}
	MV_CaptureConsole();
	RE_RenderScene(nullptr);
	EXPECT_NE(MV_CapturedConsole().find("WARNING"), std::string::npos);
	EXPECT_EQ(List()->used, 0);
}

TEST_F(FrontEnd, FullSceneDropsSurfacesWithOneWarning) {
	drawSurf_t surf = {};
	surf.numVerts = 3;
	MV_CaptureConsole();
	for (int i = 0; i < MAX_DRAWSURFS + 10; i++)
		RE_AddDrawSurfToScene(&surf);
	const std::string console = MV_CapturedConsole();
	EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 1) << console;

	refdef_t fd = {};
	fd.width = 64;
	fd.height = 64;
	fd.fov_x = fd.fov_y = 90;
	RE_RenderScene(&fd);
	const drawSurfsCommand_t cmd = RB_ReadCommand<drawSurfsCommand_t>(List()->cmds);
	EXPECT_EQ(cmd.numDrawSurfs, MAX_DRAWSURFS);
	EXPECT_EQ(cmd.drawSurfs, backEndData[tr.smpFrame]->drawSurfs);
	// the end of frame empties the scene for the next
	RE_EndFrame(nullptr, nullptr);
	RE_BeginFrame();
	RE_AddDrawSurfToScene(&surf);
	RE_RenderScene(&fd);
	const drawSurfsCommand_t next =
	    RB_ReadCommand<drawSurfsCommand_t>(List()->cmds + sizeof(drawBufferCommand_t));
	EXPECT_EQ(next.commandId, RC_DRAW_SURFS);
	EXPECT_EQ(next.numDrawSurfs, 1);
	RE_EndFrame(nullptr, nullptr);
}

// The screenshot is read after the swap, so it holds the glow even when the
// pass runs at the swap; its pixels are the frame's exactly (TGA is BGR,
// bottom row first, like the read-back).
TEST_F(FrontEnd, ScreenshotHoldsTheFinishedFrameWithItsGlow) {
	QGL_StopRecording();
	const int W = glConfig.vidWidth, H = glConfig.vidHeight;
	auto frame = [&](const char *bloom, const char *shot) {
		Cvar_Set("r_bloom", bloom);
		qglDisable(GL_SCISSOR_TEST);
		qglClearColor(0, 0, 0, 1);
		qglClear(GL_COLOR_BUFFER_BIT);
		RE_BeginFrame();
		RE_ClearScene();
		drawSurf_t quad = {};
		quad.numVerts = 4;
		const float yz[4][2] = {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}};
		for (int i = 0; i < 4; i++) {
			quad.xyz[i][0] = 100;
			quad.xyz[i][1] = yz[i][0];
			quad.xyz[i][2] = yz[i][1];
		}
		memset(quad.color, 255, sizeof(quad.color));
		RE_AddDrawSurfToScene(&quad);
		refdef_t fd = {};
		fd.width = W;
		fd.height = H;
		fd.fov_x = fd.fov_y = 90;
		fd.viewaxis[0][0] = fd.viewaxis[1][1] = fd.viewaxis[2][2] = 1;
		RE_RenderScene(&fd);
		if (shot)
			RE_TakeScreenshot(shot);
		RE_EndFrame(nullptr, nullptr);
		return MV_ReadPixels(0, 0, W, H);
	};
	const std::vector<unsigned char> plain = frame("0", nullptr);
	const std::string path = std::string(MV_TestHome()) + "/basemv/shots/glow.tga";
	const std::vector<unsigned char> glowing = frame("1", "shots/glow.tga");
	Cvar_Set("r_bloom", "0");
	ASSERT_NE(plain, glowing); // the glow is in the frame

	std::ifstream f(path, std::ios::binary);
	ASSERT_TRUE(f.good()) << path;
	const std::vector<unsigned char> tga((std::istreambuf_iterator<char>(f)), {});
	ASSERT_EQ(tga.size(), 18u + static_cast<size_t>(W) * H * 3);
	size_t mismatches = 0;
	for (size_t p = 0; p < static_cast<size_t>(W) * H; p++)
		for (int c = 0; c < 3; c++)
			mismatches += tga[18 + p * 3 + (2 - c)] != glowing[p * 4 + c];
	EXPECT_EQ(mismatches, 0u);

	// a video frame goes behind its frame the same way
	const int before = Com_VideoFramesWritten();
	std::vector<byte> capture(static_cast<size_t>(W) * H * 4);
	RE_TakeVideoFrame(W, H, capture.data());
	RE_BeginFrame();
	RE_EndFrame(nullptr, nullptr);
	EXPECT_EQ(Com_VideoFramesWritten(), before + 1);
	EXPECT_EQ(capture, MV_ReadPixels(0, 0, W, H));

	MV_CaptureConsole();
	RE_TakeScreenshot("");
	RE_TakeScreenshot(std::string(MAX_QPATH + 5, 'a').c_str());
	RE_TakeVideoFrame(0, 10, capture.data());
	const std::string console = MV_CapturedConsole();
	EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 3) << console;
	RE_BeginFrame();
	RE_EndFrame(nullptr, nullptr);
	EXPECT_EQ(Com_VideoFramesWritten(), before + 1);
}

} // namespace
