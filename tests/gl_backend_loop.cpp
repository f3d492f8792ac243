// The render-command loop: dispatch, the set-colour bytes, draw buffer, clear
// depth, the end of a run, the frame time and slot index, and where the bloom
// pass gets its chance.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

#include "bloom/bloom_local.h"
#include "renderer/tr_local.h"
#include "support/mv_test.h"

namespace {

// A scripted millisecond clock; past the script it keeps counting by 1.
std::vector<int> clockScript;
size_t clockCalls;
int ScriptedClock(void) {
	const size_t i = clockCalls++;
	if (i < clockScript.size())
		return clockScript[i];
	return 100000 + static_cast<int>(i);
}

// Appends the record with its id, as the front end does: a copy into the
// list, right behind the one before.
template <typename T> void Queue(int id, T cmd = T{}) {
	cmd.commandId = id;
	EXPECT_TRUE(R_AddCommand(cmd));
}

void QueueColorMaskMarker(void) {
	colorMaskCommand_t cmd = {};
	for (int i = 0; i < 4; i++)
		cmd.rgba[i] = GL_TRUE;
	Queue(RC_COLORMASK, cmd);
}

void QueueDrawBuffer(int buffer) {
	drawBufferCommand_t cmd = {};
	cmd.buffer = buffer;
	Queue(RC_DRAW_BUFFER, cmd);
}

// A full-screen view holding one bright quad, enough for the bloom pass to
// have a scene.
drawSurf_t sceneSurf;
void QueueScene(void) {
	drawSurfsCommand_t cmd = {};
	viewParms_t &vp = cmd.viewParms;
	vp.viewportWidth = glConfig.vidWidth;
	vp.viewportHeight = glConfig.vidHeight;
	for (int i = 0; i < 16; i += 5) {
		vp.projectionMatrix[i] = 1.0f;
		vp.world.modelMatrix[i] = 1.0f;
	}
	sceneSurf = {};
	sceneSurf.numVerts = 4;
	const float corners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
	for (int i = 0; i < 4; i++) {
		sceneSurf.xyz[i][0] = corners[i][0];
		sceneSurf.xyz[i][1] = corners[i][1];
	}
	memset(sceneSurf.color, 255, sizeof(sceneSurf.color));
	cmd.drawSurfs = &sceneSurf;
	cmd.numDrawSurfs = 1;
	Queue(RC_DRAW_SURFS, cmd);
}

void QueueStretchPic(void) {
	stretchPicCommand_t cmd = {};
	cmd.image = tr.whiteImage;
	cmd.x = 10;
	cmd.y = 10;
	cmd.w = 20;
	cmd.h = 20;
	cmd.s2 = 1;
	cmd.t2 = 1;
	Queue(RC_STRETCH_PIC, cmd);
}

// Issues what is queued as one list, without the performance report.
void RunQueued(void) { R_IssueRenderCommands(qfalse); }

// Frame-buffer copies made between the n-th and (n+1)-th colour-mask marker
// (segment 0 is before the first marker); the bloom pass is the only code
// here that copies the frame buffer.
std::vector<int> CopiesPerSegment(void) {
	std::vector<int> segments(1, 0);
	for (const qglCall_t &c : QGL_Calls()) {
		if (c.name == "glColorMask")
			segments.push_back(0);
		else if (c.name == "glCopyTexSubImage2D")
			segments.back()++;
	}
	return segments;
}

class BackendLoop : public ::testing::Test {
protected:
	void SetUp() override {
		Cvar_Set("r_clear", "0");
		Cvar_Set("r_showImages", "0");
		Cvar_Set("r_bloom", "0");
		Cvar_Set("r_skipBackEnd", "0");
		backEnd.is2D = 0;
		backEnd.sceneDrawn = 0;
		backEnd.bloomRun = 0;
		tess.numIndexes = 0;
		tess.numVertexes = 0;
		backEndData[tr.smpFrame]->commands.used = 0;
		savedClock = ri.Milliseconds;
		clockScript.clear();
		clockCalls = 0;
		QGL_ClearCalls();
		QGL_StartRecording();
	}
	void TearDown() override {
		QGL_StopRecording();
		QGL_ClearCalls();
		ri.Milliseconds = savedClock;
		qglColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
		Cvar_Set("r_bloom", "0");
	}
	int (*savedClock)(void) = nullptr;
};

TEST_F(BackendLoop, EmptyListMakesNoCallAndStoresTheTime) {
	// with a scene marked and bloom on, any pass call would set bloomRun
	Cvar_Set("r_bloom", "1");
	backEnd.sceneDrawn = 1;
	clockScript = {500, 507};
	ri.Milliseconds = ScriptedClock;
	RunQueued();
	EXPECT_TRUE(QGL_Calls().empty());
	EXPECT_EQ(backEnd.bloomRun, 0);
	EXPECT_EQ(backEnd.pc.msec, 7);
	EXPECT_EQ(clockCalls, 2u);
}

TEST_F(BackendLoop, UnknownIdsEndTheRun) {
	for (uint32_t id : {10u, 11u, 0x7fffffffu, 0x80000000u, 0xffffffffu}) {
		SCOPED_TRACE(id);
		QGL_ClearCalls();
		setColorCommand_t color = {};
		for (float &c : color.color)
			c = 1.0f;
		Queue(RC_SET_COLOR, color);
		EXPECT_TRUE(R_AddCommand(id));
		QueueColorMaskMarker();
		backEnd.color2D[0] = 0;
		clockScript = {1000, 1003};
		clockCalls = 0;
		ri.Milliseconds = ScriptedClock;
		RunQueued();
		EXPECT_EQ(backEnd.color2D[0], 255); // the command before ran
		EXPECT_TRUE(QGL_Calls().empty());   // the one behind did not
		EXPECT_EQ(backEnd.pc.msec, 3);
	}
}

TEST_F(BackendLoop, FrameTimeSurvivesAWrappedClock) {
	// a signed subtraction would overflow here
	clockScript = {INT_MAX - 1, INT_MIN + 3};
	ri.Milliseconds = ScriptedClock;
	RunQueued();
	EXPECT_EQ(backEnd.pc.msec, 5);
}

TEST_F(BackendLoop, SetColorBytes) {
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const float inf = std::numeric_limits<float>::infinity();
	struct Case {
		float in[4];
		byte out[4];
	};
	const Case cases[] = {
	    {{0.5f, 1.0f, 0.0f, 0.25f}, {127, 255, 0, 63}},
	    {{2.0f, 1.5f, 0.999f, 0.0039f}, {254, 126, 254, 0}}, // no clamp, truncation
	    {{-0.5f, -1.0f, -0.001f, 0.004f}, {129, 1, 0, 1}},  // low byte of -127, -255, 0
	    {{nan, inf, -inf, 1e10f}, {0, 255, 0, 255}},         // saturated, then low byte
	    {{1000.0f, 0, 0, 0}, {24, 0, 0, 0}},                 // 255000 & 255
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(::testing::Message() << c.in[0] << " " << c.in[1] << " " << c.in[2] << " "
		                                  << c.in[3]);
		setColorCommand_t cmd = {};
		memcpy(cmd.color, c.in, sizeof(c.in));
		Queue(RC_SET_COLOR, cmd);
		// the command behind must still be reached
		QueueColorMaskMarker();
		QGL_ClearCalls();
		RunQueued();
		EXPECT_EQ(backEnd.color2D[0], c.out[0]);
		EXPECT_EQ(backEnd.color2D[1], c.out[1]);
		EXPECT_EQ(backEnd.color2D[2], c.out[2]);
		EXPECT_EQ(backEnd.color2D[3], c.out[3]);
		EXPECT_EQ(MV_RecordedCalls(), std::vector<std::string>{"glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE)"});
	}
}

TEST_F(BackendLoop, DrawBufferAlone) {
	QueueDrawBuffer(GL_BACK);
	RunQueued();
	EXPECT_EQ(MV_RecordedCalls(), std::vector<std::string>{"glDrawBuffer(GL_BACK)"});
}

TEST_F(BackendLoop, DrawBufferWithClearLeavesTheClearColour) {
	Cvar_Set("r_clear", "1");
	QueueDrawBuffer(GL_BACK);
	RunQueued();
	EXPECT_EQ(MV_RecordedCalls(),
	          (std::vector<std::string>{"glDrawBuffer(GL_BACK)", "glClearColor(1, 0, 0.5, 1)",
	                                    "glClear(GL_COLOR_BUFFER_BIT|GL_DEPTH_BUFFER_BIT)"}));
	Cvar_Set("r_clear", "0");

	// a later colour clear of our own still uses it: 0.5 * 255 = 127.5 may
	// round either way, one step
	qglDisable(GL_SCISSOR_TEST);
	qglClearColor(1.0f, 0.0f, 0.5f, 1.0f);
	qglClear(GL_COLOR_BUFFER_BIT);
	const std::vector<unsigned char> expected = MV_ReadPixels(320, 240, 1, 1);
	qglClearColor(0, 0, 0, 0);
	qglClear(GL_COLOR_BUFFER_BIT);
	QueueDrawBuffer(GL_BACK);
	Cvar_Set("r_clear", "1");
	RunQueued();
	Cvar_Set("r_clear", "0");
	qglClear(GL_COLOR_BUFFER_BIT);
	const std::vector<unsigned char> px = MV_ReadPixels(320, 240, 1, 1);
	EXPECT_EQ(px, expected);
	EXPECT_EQ(px[0], 255);
	EXPECT_EQ(px[1], 0);
	EXPECT_NEAR(px[2], 128, 1);
}

TEST_F(BackendLoop, ClearDepthFlushesThenShowsImagesThenClears) {
	Queue<clearDepthCommand_t>(RC_CLEARDEPTH);
	RunQueued();
	EXPECT_EQ(MV_RecordedCalls(), std::vector<std::string>{"glClear(GL_DEPTH_BUFFER_BIT)"});

	// a pending triangle and the image overview on
	QGL_ClearCalls();
	tess.numVertexes = 3;
	tess.numIndexes = 3;
	for (int i = 0; i < 3; i++)
		tess.indexes[i] = i;
	tess.image = tr.whiteImage;
	tess.stateBits = GLS_DEPTHTEST_DISABLE;
	Cvar_Set("r_showImages", "1");
	Queue<clearDepthCommand_t>(RC_CLEARDEPTH);
	RunQueued();
	Cvar_Set("r_showImages", "0");
	const std::vector<std::string> calls = MV_RecordedCalls();
	ASSERT_FALSE(calls.empty());
	EXPECT_EQ(calls.front(), "RB_EndSurface()");
	EXPECT_EQ(calls.back(), "glClear(GL_DEPTH_BUFFER_BIT)");
	const auto show = std::find(calls.begin(), calls.end(), "RB_ShowImages()");
	ASSERT_NE(show, calls.end());
	EXPECT_EQ(std::count(calls.begin(), calls.end(), "RB_EndSurface()"), 1);
	EXPECT_EQ(std::count(calls.begin(), calls.end(), "glClear(GL_DEPTH_BUFFER_BIT)"), 1);
	EXPECT_EQ(tess.numIndexes, 0);
}

TEST_F(BackendLoop, ColorMaskPassesTheBytes) {
	colorMaskCommand_t cmd = {};
	cmd.rgba[0] = GL_TRUE;
	cmd.rgba[1] = GL_FALSE;
	cmd.rgba[2] = GL_TRUE;
	cmd.rgba[3] = GL_FALSE;
	Queue(RC_COLORMASK, cmd);
	RunQueued();
	EXPECT_EQ(MV_RecordedCalls(), std::vector<std::string>{"glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE)"});
}

// The commands the loop runs itself hand on right behind their fields: a
// marker queued after each is run, and the run stops at the end of the list.
TEST_F(BackendLoop, EachRecordIsFollowedRightBehindItsFields) {
	struct Case {
		const char *what;
		void (*queue)(void);
		size_t bytes; // the id and the fields, in bytes
	};
	const Case cases[] = {
	    {"set colour", [] { Queue<setColorCommand_t>(RC_SET_COLOR); }, 4 + 4 * 4},
	    {"draw buffer", [] { QueueDrawBuffer(GL_BACK); }, 4 + 4},
	    {"colour mask", [] { Queue<colorMaskCommand_t>(RC_COLORMASK); }, 4 + 4},
	    {"clear depth", [] { Queue<clearDepthCommand_t>(RC_CLEARDEPTH); }, 4},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		renderCommandList_t &list = backEndData[tr.smpFrame]->commands;
		list.used = 0;
		c.queue();
		EXPECT_EQ(static_cast<size_t>(list.used), c.bytes);
		QueueColorMaskMarker();
		QGL_ClearCalls();
		RunQueued();
		const std::vector<std::string> calls = MV_RecordedCalls();
		ASSERT_FALSE(calls.empty());
		EXPECT_EQ(calls.back(), "glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE)");
	}
	qglColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

// Where the pass works in a frame's list. A colour-mask marker follows every
// command but the swap, so the frame-buffer copies (the pass is the only
// code here that copies) fall into the stretch of calls of the command whose
// turn the run came in. A list without a swap also shows the mark the run
// leaves, which only the swap clears.
TEST_F(BackendLoop, BloomWorksAtTheFirstHookAfterTheScene) {
	const struct {
		const char *what;
		const char *commands; // S draw surfaces, P stretch picture, W swap buffers
		int runAt;            // the command before which the pass works, -1 for none
	} cases[] = {
	    {"scene, two pictures, swap", "SPPW", 1},
	    {"scene and swap only", "SW", 1},
	    {"menu only", "PPW", -1},
	    {"a picture before the scene", "PSPW", 2},
	    {"two scenes, then a picture", "SSPW", 2},
	    {"a second scene after the run", "SPSPW", 1},
	    {"menu only, no swap", "PP", -1},
	    {"scene, no swap", "S", -1},
	    {"scene and a picture, no swap", "SP", 1},
	};
	Cvar_Set("r_bloom", "1");
	const std::string capture = "glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 640, 480)";
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		backEnd.sceneDrawn = backEnd.bloomRun = backEnd.is2D = 0;
		tess.numIndexes = tess.numVertexes = 0;
		QGL_ClearCalls();
		for (const char *cmd = c.commands; *cmd; cmd++) {
			if (*cmd == 'S')
				QueueScene();
			else if (*cmd == 'P')
				QueueStretchPic();
			else
				Queue<swapBuffersCommand_t>(RC_SWAP_BUFFERS);
			if (*cmd != 'W')
				QueueColorMaskMarker();
		}
		RunQueued();

		std::vector<int> copies(1, 0), captures(1, 0);
		bool afterEndOfFrame = false;
		for (const std::string &call : MV_RecordedCalls()) {
			if (call.rfind("glColorMask", 0) == 0) {
				copies.push_back(0);
				captures.push_back(0);
			}
			afterEndOfFrame |= call == "RB_EndFrame()";
			if (call.rfind("glCopyTexSubImage2D", 0) == 0) {
				copies.back()++;
				captures.back() += call == capture;
				EXPECT_FALSE(afterEndOfFrame) << "a copy after the end of frame";
			}
		}
		ASSERT_EQ(copies.size(), strlen(c.commands) + (strchr(c.commands, 'W') ? 0 : 1));
		for (size_t i = 0; i < copies.size(); i++) {
			SCOPED_TRACE(::testing::Message() << "command " << i);
			EXPECT_EQ(captures[i], static_cast<int>(i) == c.runAt ? 1 : 0);
			if (static_cast<int>(i) != c.runAt) {
				EXPECT_EQ(copies[i], 0);
			}
		}
		if (!strchr(c.commands, 'W')) {
			EXPECT_EQ(backEnd.bloomRun, c.runAt >= 0 ? 1 : 0);
		}
	}
}

// The pass goes before the picture's own handler: the glow lies under the
// picture, and the pass's 2D set-up is the one the picture then uses.
TEST_F(BackendLoop, BloomRunsBeforeTheStretchPictureHandler) {
	Cvar_Set("r_bloom", "1");
	backEnd.sceneDrawn = 1;
	QueueStretchPic();
	RunQueued();
	const std::vector<std::string> calls = MV_RecordedCalls();
	auto first = [&](const char *prefix) {
		return std::find_if(calls.begin(), calls.end(),
		                    [&](const std::string &s) { return s.rfind(prefix, 0) == 0; }) -
		       calls.begin();
	};
	const long n = static_cast<long>(calls.size());
	const long pic = first("RB_StretchPic()");
	const long copy = first("glCopyTexSubImage2D(");
	const long setup = first("RB_SetGL2D()");
	ASSERT_LT(pic, n);
	ASSERT_LT(copy, n);
	ASSERT_LT(setup, n);
	EXPECT_LT(copy, pic);
	EXPECT_LT(setup, pic);
	EXPECT_LT(setup, copy);
	// the picture found the 2D projection set and did not set it again
	EXPECT_EQ(std::count(calls.begin(), calls.end(), "RB_SetGL2D()"), 1);
	EXPECT_EQ(backEnd.bloomRun, 1);
}

TEST_F(BackendLoop, FrameInTwoListsGlowsAtTheSecondListsFirstPicture) {
	Cvar_Set("r_bloom", "1");
	ri.Milliseconds = ScriptedClock;
	clockScript = {1000, 1003, 1010, 1025};

	RE_BeginFrame();
	QueueScene();
	R_SyncRenderThread();
	EXPECT_EQ(CopiesPerSegment()[0], 0);
	EXPECT_EQ(backEnd.sceneDrawn, 1);
	EXPECT_EQ(backEnd.bloomRun, 0);

	QueueColorMaskMarker();
	RE_StretchPic(0, 0, 8, 8, 0, 0, 1, 1, nullptr);
	QueueColorMaskMarker();
	RE_StretchPic(8, 0, 8, 8, 0, 0, 1, 1, nullptr);
	QueueColorMaskMarker();
	int frontMsec = -1, backMsec = -1;
	RE_EndFrame(&frontMsec, &backMsec);
	const std::vector<int> copies = CopiesPerSegment();
	ASSERT_EQ(copies.size(), 4u);
	EXPECT_EQ(copies[0], 0);
	EXPECT_GT(copies[1], 0);
	EXPECT_EQ(copies[2], 0);
	EXPECT_EQ(copies[3], 0);
	EXPECT_EQ(backMsec, 15); // the second list's time, not the sum
	EXPECT_EQ(backEnd.pc.msec, 0);
}

TEST_F(BackendLoop, SlotIndexFollowsTheSlots) {
	ASSERT_EQ(backEndData[1], nullptr);
	RE_BeginFrame();
	RE_EndFrame(nullptr, nullptr);
	EXPECT_EQ(backEnd.smpFrame, 0);
	RE_BeginFrame();
	RE_EndFrame(nullptr, nullptr);
	EXPECT_EQ(backEnd.smpFrame, 0);

	QGL_StopRecording();
	Cvar_Set("r_smp", "1");
	MV_RendererStart(640, 480);
	ASSERT_NE(backEndData[1], nullptr);
	ASSERT_EQ(tr.smpFrame, 1); // the front end begins in slot 1
	std::vector<int> slots;
	for (int frame = 0; frame < 3; frame++) {
		RE_BeginFrame();
		RE_EndFrame(nullptr, nullptr);
		slots.push_back(backEnd.smpFrame);
	}
	EXPECT_EQ(slots, (std::vector<int>{1, 0, 1}));

	// a list of the second slot with r_smp off again reads as slot 0
	Cvar_Set("r_smp", "0");
	memset(backEndData[1]->commands.cmds, 0, sizeof(int));
	RB_RunRenderCommands(backEndData[1]->commands.cmds);
	EXPECT_EQ(backEnd.smpFrame, 0);

	MV_RendererStart(640, 480);
	EXPECT_EQ(backEndData[1], nullptr);
	QGL_StartRecording();
}

} // namespace
