// Call order of the bloom pass and of the back end's 2D set-up, on the real
// Mesa context with the q-table recording every call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bloom/bloom_local.h"
#include "support/mv_test.h"
#include "renderer/tr_local.h"

namespace {

// The default 8-wide blur pattern, written out here so the expected taps do
// not lean on the module's own table.
const float kDiamond8[8][8] = {
    {0.0f, 0.0f, 0.0f, 0.1f, 0.1f, 0.0f, 0.0f, 0.0f},
    {0.0f, 0.0f, 0.2f, 0.3f, 0.3f, 0.2f, 0.0f, 0.0f},
    {0.0f, 0.2f, 0.4f, 0.6f, 0.6f, 0.4f, 0.2f, 0.0f},
    {0.1f, 0.3f, 0.6f, 0.9f, 0.9f, 0.6f, 0.3f, 0.1f},
    {0.1f, 0.3f, 0.6f, 0.9f, 0.9f, 0.6f, 0.3f, 0.1f},
    {0.0f, 0.2f, 0.4f, 0.6f, 0.6f, 0.4f, 0.2f, 0.0f},
    {0.0f, 0.0f, 0.2f, 0.3f, 0.3f, 0.2f, 0.0f, 0.0f},
    {0.0f, 0.0f, 0.0f, 0.1f, 0.1f, 0.0f, 0.0f, 0.0f},
};

bool IsStateHelperCall(const qglCall_t &c) {
	// What GL_State and GL_Cull issue for the bits that change is their own
	// business; the pass's sequence is fixed by its notes of them.
	static const char *const helperCalls[] = {"glBlendFunc", "glDepthMask", "glDepthFunc",
	                                          "glPolygonMode", "glAlphaFunc", "glCullFace",
	                                          "glEnable"};
	for (const char *name : helperCalls)
		if (c.name == name)
			return true;
	// glDisable of the clip plane is the 2D set-up's own call
	return c.name == "glDisable" && !(c.args.size() == 1 && c.args[0] == GL_CLIP_PLANE0);
}

bool IsKeptEngineNote(const qglCall_t &c) {
	return c.name == "RB_SetGL2D" || c.name == "GL_Bind" || c.name == "GL_State";
}

// The recorded sequence as the pass fixes it: its own GL calls and the notes
// of the engine operations it calls.
std::vector<std::string> PassCalls(void) {
	std::vector<std::string> out;
	for (const qglCall_t &c : QGL_Calls()) {
		const bool glCall = c.name.compare(0, 2, "gl") == 0;
		if (glCall ? IsStateHelperCall(c) : !IsKeptEngineNote(c))
			continue;
		out.push_back(MV_FormatCall(c));
	}
	return out;
}

GLuint BoundTexture(void) {
	GLint name = 0;
	qglGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
	return (GLuint)name;
}

// Builds the expected sequence; tracks the GL binding so a bind shows as
// glBindTexture only when it changes it.
struct Expected {
	std::vector<std::string> lines;
	GLuint bound = 0;

	void Call(const char *name, std::initializer_list<double> args) {
		lines.push_back(MV_FormatCall(qglCall_t{name, std::vector<double>(args)}));
	}
	void Color(float r, float g, float b, float a) { Call("glColor4f", {r, g, b, a}); }
	void Bind(const image_t *image) {
		Call("GL_Bind", {(double)image->texnum});
		if (bound != image->texnum) {
			Call("glBindTexture", {GL_TEXTURE_2D, (double)image->texnum});
			bound = image->texnum;
		}
	}
	void State(unsigned bits) { Call("GL_State", {(double)bits}); }
	void Copy(int w, int h) { Call("glCopyTexSubImage2D", {GL_TEXTURE_2D, 0, 0, 0, 0, 0, (double)w, (double)h}); }
	// corners top-left, bottom-left, bottom-right, top-right
	void Quad(float s0, float t0, float s1, float t1, float x0, float y0, float x1, float y1) {
		Call("glBegin", {GL_QUADS});
		Call("glTexCoord2f", {s0, t1});
		Call("glVertex2f", {x0, y0});
		Call("glTexCoord2f", {s0, t0});
		Call("glVertex2f", {x0, y1});
		Call("glTexCoord2f", {s1, t0});
		Call("glVertex2f", {x1, y1});
		Call("glTexCoord2f", {s1, t1});
		Call("glVertex2f", {x1, y0});
		Call("glEnd", {});
	}
	void SetGL2D(int W, int H) {
		Call("RB_SetGL2D", {});
		Call("glViewport", {0, 0, (double)W, (double)H});
		Call("glScissor", {0, 0, (double)W, (double)H});
		Call("glMatrixMode", {GL_PROJECTION});
		Call("glLoadIdentity", {});
		Call("glOrtho", {0, (double)W, (double)H, 0, 0, 1});
		Call("glMatrixMode", {GL_MODELVIEW});
		Call("glLoadIdentity", {});
		Call("glDisable", {GL_CLIP_PLANE0});
		State(0x10065);
	}
	// the default blur: 8-wide pattern, intensity 1.3, over a 128 by 128 work
	// area at the bottom of a screen H high, effect ratios 1
	void DefaultBlur(int H) {
		Color(1, 1, 1, 1);
		State(0x10042);
		const float k = 0.3f * 1.3f;
		const float stepS = 0.003125f * 1.0f;
		const float stepT = 0.004166667f * 1.0f;
		for (int i = 0; i < 8; i++) {
			for (int j = 0; j < 8; j++) {
				const float w = k * kDiamond8[i][j];
				if (w < 0.01f)
					continue;
				const float ds = stepS * (float)(i - 4);
				const float dt = stepT * (float)(j - 4);
				Color(w, w, w, 1);
				Quad(ds, dt, 1.0f + ds, 1.0f + dt, 0, (float)(H - 128), 128, (float)H);
			}
		}
	}
};

void ExpectSameCalls(const std::vector<std::string> &expected, const std::vector<std::string> &got) {
	const size_t n = std::min(expected.size(), got.size());
	for (size_t i = 0; i < n; i++)
		if (expected[i] != got[i]) {
			ADD_FAILURE() << "call " << i << ": expected " << expected[i] << ", got " << got[i];
			return;
		}
	EXPECT_EQ(expected.size(), got.size()) << "first extra call: "
	                                       << (got.size() > n ? got[n] : expected[n]);
}

// A frame in which the pass is due: bloom on, a scene drawn, no run yet.
void ArmPass(void) {
	Cvar_Set("r_bloom", "1");
	backEnd.sceneDrawn = 1;
	backEnd.bloomRun = 0;
}

// As ArmPass, with the textures of this start made beforehand, so that the
// recorded run is a steady frame's.
void ReadyPass(void) {
	if (!bloomState.started) {
		ArmPass();
		R_BloomPass();
	}
	ArmPass();
}

void RecordPass(void) {
	QGL_ClearCalls();
	QGL_StartRecording();
	R_BloomPass();
	QGL_StopRecording();
}

int CountCalls(const std::vector<std::string> &calls, const std::string &line) {
	return (int)std::count(calls.begin(), calls.end(), line);
}

class BloomPass : public ::testing::Test {
protected:
	static void SetUpTestSuite() { MV_RendererStart(1024, 768); }
	void SetUp() override {
		Cvar_Set("r_bloom", "1");
		Cvar_Set("r_bloom_alpha", "0.3");
		Cvar_Set("r_bloom_darken", "4");
		Cvar_Set("r_bloom_intensity", "1.3");
		Cvar_Set("r_bloom_diamond_size", "8");
		backEnd.is2D = 0;
	}
	void TearDown() override {
		QGL_StopRecording();
		QGL_ClearCalls();
		backEnd.sceneDrawn = 0;
		backEnd.bloomRun = 0;
	}
};

TEST_F(BloomPass, FirstRunAfterStartMakesTexturesAndRunsWhole) {
	R_BloomRegister(); // as every renderer start does: no textures yet
	ASSERT_EQ(bloomState.started, 0);
	ArmPass();
	RecordPass();

	EXPECT_EQ(bloomState.started, 1);
	EXPECT_EQ(backEnd.bloomRun, 1);
	ASSERT_FALSE(QGL_Calls().empty());
	EXPECT_EQ(QGL_Calls().back().name, "glEnd");
	const std::vector<std::string> calls = PassCalls();
	EXPECT_EQ(CountCalls(calls, "glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 1024, 768)"), 1);
	EXPECT_EQ(CountCalls(calls, "glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 128, 128)"), 4);
}

TEST_F(BloomPass, WholeRunAtDefaultsFollowsTheSteps) {
	ArmPass();
	R_BloomPass(); // makes the textures if this start has none yet
	ASSERT_EQ(bloomState.started, 1);
	const image_t *screen = bloomState.screen.image;
	const image_t *effect = bloomState.effect.image;
	ASSERT_FLOAT_EQ(bloomState.screen.maxS, 1.0f);
	ASSERT_FLOAT_EQ(bloomState.screen.maxT, 0.75f);
	ASSERT_EQ(bloomState.screen.width, 1024);
	ASSERT_EQ(bloomState.screen.height, 1024);

	ArmPass();
	backEnd.is2D = 0;
	Expected e;
	e.bound = BoundTexture();
	MV_CaptureConsole();
	RecordPass();
	// a steady run has nothing to report
	EXPECT_EQ(MV_CapturedConsole(), "");

	e.SetGL2D(1024, 768);
	// capture
	e.Color(1, 1, 1, 1);
	e.Bind(screen);
	e.Copy(1024, 768);
	// reduction: t up to the capture's 0.75, into the work area y 640..768
	e.Color(1, 1, 1, 1);
	e.Bind(screen);
	e.State(0x10012);
	e.Quad(0, 0, 1.0f, 0.75f, 0, 640, 128, 768);
	e.Bind(effect);
	e.Copy(128, 128);
	// darkening: four multiplying quads, then one copy
	e.State(0x10013);
	for (int i = 0; i < 4; i++)
		e.Quad(0, 0, 1, 1, 0, 640, 128, 768);
	e.Copy(128, 128);
	// refresh
	e.Bind(effect);
	e.Copy(128, 128);
	e.DefaultBlur(768);
	// keep
	e.Copy(128, 128);
	// restore: s and t up to 128 / 1024
	e.State(0x10012);
	e.Bind(screen);
	e.Color(1, 1, 1, 1);
	e.Quad(0, 0, 0.125f, 0.125f, 0, 640, 128, 768);
	// glow
	e.Bind(effect);
	e.State(0x10022);
	e.Color(0.3f, 0.3f, 0.3f, 1);
	e.Quad(0, 0, 1, 1, 0, 0, 1024, 768);

	ExpectSameCalls(e.lines, PassCalls());
	ASSERT_FALSE(QGL_Calls().empty());
	EXPECT_EQ(QGL_Calls().back().name, "glEnd");

	// what the run leaves for the command that follows
	EXPECT_EQ(backEnd.is2D, 1);
	EXPECT_EQ(backEnd.bloomRun, 1);
	EXPECT_EQ(BoundTexture(), effect->texnum);
	GLint src = 0, dst = 0;
	qglGetIntegerv(GL_BLEND_SRC, &src);
	qglGetIntegerv(GL_BLEND_DST, &dst);
	EXPECT_EQ(src, GL_ONE);
	EXPECT_EQ(dst, GL_ONE);
	EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
	EXPECT_TRUE(glIsEnabled(GL_BLEND));
	GLfloat color[4];
	glGetFloatv(GL_CURRENT_COLOR, color);
	EXPECT_FLOAT_EQ(color[0], 0.3f);
	EXPECT_FLOAT_EQ(color[3], 1.0f);
	EXPECT_EQ(qglGetError(), (GLenum)GL_NO_ERROR);
}

struct GateCase {
	const char *name;
	const char *bloom;
	int sceneDrawn;
	int bloomRun;
};

TEST_F(BloomPass, GateLeavesFrameAlone) {
	const GateCase cases[] = {
	    {"bloom off", "0", 1, 0},
	    {"bloom 0.5 counts as off", "0.5", 1, 0},
	    {"no scene drawn", "1", 0, 0},
	    {"already run", "1", 1, 1},
	};
	for (const GateCase &c : cases) {
		SCOPED_TRACE(c.name);
		Cvar_Set("r_bloom", c.bloom);
		backEnd.sceneDrawn = c.sceneDrawn;
		backEnd.bloomRun = c.bloomRun;
		const int started = bloomState.started;
		RecordPass();
		EXPECT_TRUE(QGL_Calls().empty()) << MV_FormatCall(QGL_Calls().front());
		EXPECT_EQ(backEnd.bloomRun, c.bloomRun);
		EXPECT_EQ(backEnd.sceneDrawn, c.sceneDrawn);
		EXPECT_EQ(bloomState.started, started);
	}
}

TEST_F(BloomPass, RunsOncePerFrame) {
	ReadyPass();
	R_BloomPass();
	ASSERT_EQ(backEnd.bloomRun, 1);
	// the next hook of the same frame (a further stretch picture, the swap)
	RecordPass();
	EXPECT_TRUE(QGL_Calls().empty());
}

TEST_F(BloomPass, TwoDSetUpOnlyWhenNotInForce) {
	for (int is2D : {0, 1}) {
		SCOPED_TRACE(is2D ? "2D already set" : "3D view in force");
		ReadyPass();
		if (is2D)
			RB_SetGL2D();
		else
			backEnd.is2D = 0;
		RecordPass();
		const std::vector<std::string> calls = PassCalls();
		EXPECT_EQ(CountCalls(calls, "RB_SetGL2D()"), is2D ? 0 : 1);
		EXPECT_EQ(backEnd.is2D, 1);
		if (!is2D) {
			ASSERT_FALSE(calls.empty());
			EXPECT_EQ(calls.front(), "RB_SetGL2D()");
		}
	}
}

TEST_F(BloomPass, DarkenCountDecidesQuadsAndCopies) {
	struct {
		const char *darken;
		int quads;      // darkening quads
		int multiplies; // GL_State notes of the multiply state
	} cases[] = {{"0", 0, 0}, {"-1", 0, 1}, {"1", 1, 1}, {"2.9", 2, 1}, {"4", 4, 1}};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.darken);
		Cvar_Set("r_bloom_darken", c.darken);
		ReadyPass();
		RecordPass();
		const std::vector<std::string> calls = PassCalls();
		const std::string workCopy = "glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 128, 128)";
		// reduction, refresh and keep, and the darkening's own copy
		EXPECT_EQ(CountCalls(calls, workCopy), c.multiplies ? 4 : 3);
		EXPECT_EQ(CountCalls(calls, "GL_State(GLS_SRCBLEND_DST_COLOR|GLS_DSTBLEND_ZERO|GLS_DEPTHTEST_DISABLE)"), c.multiplies);
		// quads between the reduction's copy and the next copy
		auto first = std::find(calls.begin(), calls.end(), workCopy);
		ASSERT_NE(first, calls.end());
		auto next = std::find(first + 1, calls.end(), workCopy);
		EXPECT_EQ(CountCalls(std::vector<std::string>(first, next), "glBegin(GL_QUADS)"), c.quads);
	}
}

TEST_F(BloomPass, FailedTexturesDrawNothingAndSwitchBloomOff) {
	// the screen texture of 1024 by 768 needs 1024 texels a side
	const int savedMax = glConfig.maxTextureSize;
	glConfig.maxTextureSize = 512;
	R_BloomRegister();
	ArmPass();
	MV_CaptureConsole();
	RecordPass();
	glConfig.maxTextureSize = savedMax;

	EXPECT_TRUE(QGL_Calls().empty()) << MV_FormatCall(QGL_Calls().front());
	EXPECT_EQ(backEnd.bloomRun, 1);
	EXPECT_EQ(r_bloom->integer, 0);
	EXPECT_EQ(bloomState.started, 0);
	const std::string warning =
	    "^3WARNING: 'R_InitBloomTextures' too high resolution for light bloom, effect disabled\n";
	EXPECT_NE(MV_CapturedConsole().find(warning), std::string::npos) << MV_CapturedConsole();

	// the swap of the same frame finds the pass run; later frames find it off
	RecordPass();
	EXPECT_TRUE(QGL_Calls().empty());
	backEnd.bloomRun = 0;
	RecordPass();
	EXPECT_TRUE(QGL_Calls().empty());
	EXPECT_EQ(backEnd.bloomRun, 0);
}

TEST_F(BloomPass, MaxTextureSizeCvarEndsOnTheFailurePath) {
	Cvar_Set("r_maxtexturesize", "512");
	MV_RendererStart(1024, 768);
	ArmPass();
	RecordPass();
	EXPECT_TRUE(QGL_Calls().empty()) << MV_FormatCall(QGL_Calls().front());
	EXPECT_EQ(backEnd.bloomRun, 1);
	EXPECT_EQ(r_bloom->integer, 0);
	EXPECT_EQ(bloomState.started, 0);

	Cvar_Set("r_maxtexturesize", "0");
	MV_RendererStart(1024, 768);
}

TEST(BloomPassTallWork, NonSquareWorkAreaUsesItsShareOfTheEffectTexture) {
	// 3072 by 1024: work area 128 by 384 in an effect texture of 128 by 512
	MV_RendererStart(3072, 1024);
	ArmPass();
	backEnd.is2D = 0;
	R_BloomPass();
	ASSERT_EQ(bloomState.started, 1);
	ASSERT_EQ(bloomState.work.height, 384);
	ArmPass();
	RecordPass();
	const std::vector<std::string> calls = PassCalls();
	MV_RendererStart(1024, 768);

	Expected darken;
	darken.State(0x10013);
	darken.Quad(0, 0, 1, 0.75f, 0, 640, 128, 1024);
	Expected glow;
	glow.Quad(0, 0, 1, 0.75f, 0, 0, 3072, 1024);
	auto at = std::search(calls.begin(), calls.end(), darken.lines.begin(), darken.lines.end());
	EXPECT_NE(at, calls.end()) << "no darkening quad over t 0..0.75 at y 640..1024";
	ASSERT_GE(calls.size(), glow.lines.size());
	ExpectSameCalls(glow.lines, std::vector<std::string>(calls.end() - glow.lines.size(), calls.end()));
	EXPECT_EQ(CountCalls(calls, "glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 128, 384)"), 4);
}

TEST(RBSetGL2D, SetsTheTwoDProjectionAndState) {
	MV_RendererStart(1024, 768);
	backEnd.is2D = 0;
	GL_Cull(CT_FRONT_SIDED);
	glEnable(GL_CLIP_PLANE0);
	QGL_ClearCalls();
	QGL_StartRecording();
	RB_SetGL2D();
	QGL_StopRecording();

	Expected e;
	e.SetGL2D(1024, 768);
	ExpectSameCalls(e.lines, PassCalls());
	EXPECT_EQ(backEnd.is2D, 1);

	GLint box[4];
	qglGetIntegerv(GL_VIEWPORT, box);
	EXPECT_EQ(std::vector<GLint>(box, box + 4), (std::vector<GLint>{0, 0, 1024, 768}));
	qglGetIntegerv(GL_SCISSOR_BOX, box);
	EXPECT_EQ(std::vector<GLint>(box, box + 4), (std::vector<GLint>{0, 0, 1024, 768}));

	// glOrtho(0, W, H, 0, 0, 1), column-major: x to [-1, 1] rightwards, y to
	// [1, -1] downwards, z scaled by -2 and moved by -1
	const float ortho[16] = {2.0f / 1024, 0, 0, 0, 0, -2.0f / 768, 0, 0, 0, 0, -2, 0, -1, 1, -1, 1};
	GLfloat m[16];
	glGetFloatv(GL_PROJECTION_MATRIX, m);
	for (int i = 0; i < 16; i++)
		EXPECT_NEAR(m[i], ortho[i], 1e-6) << "projection element " << i;
	glGetFloatv(GL_MODELVIEW_MATRIX, m);
	for (int i = 0; i < 16; i++)
		EXPECT_EQ(m[i], (i % 5 == 0) ? 1.0f : 0.0f) << "model-view element " << i;

	EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
	EXPECT_FALSE(glIsEnabled(GL_CLIP_PLANE0));
	EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
	EXPECT_TRUE(glIsEnabled(GL_BLEND));
	GLint src = 0, dst = 0;
	qglGetIntegerv(GL_BLEND_SRC, &src);
	qglGetIntegerv(GL_BLEND_DST, &dst);
	EXPECT_EQ(src, GL_SRC_ALPHA);
	EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA);
	EXPECT_EQ(qglGetError(), (GLenum)GL_NO_ERROR);
}

} // namespace
