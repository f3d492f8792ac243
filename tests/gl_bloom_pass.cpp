// Call order of the bloom pass and of the back end's 2D set-up, on the real
// Mesa context with the q-table recording every call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bloom/bloom_local.h"
#include "support/mv_diamonds.h"
#include "support/mv_expected.h"
#include "support/mv_test.h"
#include "renderer/tr_local.h"

namespace {

// The state words the pass passes and the GL calls each change must make
// from the one before it in a run: only the blend factors differ between
// them, blending, depth test and depth writes staying as the 2D set-up left
// them.
const char *const kToReplace = "glBlendFunc(GL_ONE, GL_ZERO)";
const char *const kToMultiply = "glBlendFunc(GL_DST_COLOR, GL_ZERO)";
const char *const kToBlur = "glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_COLOR)";
const char *const kToAdd = "glBlendFunc(GL_ONE, GL_ONE)";

// Known state before a recorded run: a 3D view's default state word, two-
// sided culling, and no 2D projection, so every call the run makes is known.
void KnownStateBefore(void) {
	GL_Cull(CT_TWO_SIDED);
	GL_State(GLS_DEFAULT);
	backEnd.is2D = 0;
}

// The 2D set-up from the known state: viewport, scissor, projection, culling
// off (a call only when it was on), the clip plane off, and its state word
// with blending on and depth test and writes off.
void ExpectSetGL2D(MV_Expected *e, int W, int H, bool cullWasOn = false) {
	e->Call("RB_SetGL2D", {});
	e->Call("glViewport", {0, 0, static_cast<double>(W), static_cast<double>(H)});
	e->Call("glScissor", {0, 0, static_cast<double>(W), static_cast<double>(H)});
	e->Call("glMatrixMode", {GL_PROJECTION});
	e->Call("glLoadIdentity", {});
	e->Call("glOrtho", {0, static_cast<double>(W), static_cast<double>(H), 0, 0, 1});
	e->Call("glMatrixMode", {GL_MODELVIEW});
	e->Call("glLoadIdentity", {});
	if (cullWasOn)
		e->Call("glDisable", {GL_CULL_FACE});
	e->Call("glDisable", {GL_CLIP_PLANE0});
	e->State(0x10065, {"glEnable(GL_BLEND)", "glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA)",
	                   "glDepthMask(GL_FALSE)", "glDisable(GL_DEPTH_TEST)"});
}

// A whole run on a 1024 by 768 screen (screen texture 1024 by 1024, work
// area 128 by 128 in an effect texture of its size) with darken N and the
// default blur and alpha, from the known state.
std::vector<std::string> ExpectedRun(const image_t *screen, const image_t *effect, int darken,
                                     unsigned bound) {
	MV_Expected e;
	e.bound = bound;
	ExpectSetGL2D(&e, 1024, 768);
	// capture
	e.Color(1, 1, 1, 1);
	e.Bind(screen);
	e.Copy(1024, 768);
	// reduction: t up to the capture's 0.75, into the work area y 640..768
	e.Color(1, 1, 1, 1);
	e.Bind(screen);
	e.State(0x10012, {kToReplace});
	e.Quad(0, 0, 1.0f, 0.75f, 0, 640, 128, 768);
	e.Bind(effect);
	e.Copy(128, 128);
	// darkening: N multiplying quads, then one copy
	if (darken) {
		e.State(0x10013, {kToMultiply});
		for (int i = 0; i < darken; i++)
			e.Quad(0, 0, 1, 1, 0, 640, 128, 768);
		e.Copy(128, 128);
	}
	// refresh
	e.Bind(effect);
	e.Copy(128, 128);
	// blur, from whichever state the darkening left
	e.Color(1, 1, 1, 1);
	e.State(0x10042, {kToBlur});
	e.BlurTaps(mv_diamond8, 1.3f, 1.0f, 1.0f, 128, 128, 768);
	// keep
	e.Copy(128, 128);
	// restore: s and t up to 128 / 1024
	e.State(0x10012, {kToReplace});
	e.Bind(screen);
	e.Color(1, 1, 1, 1);
	e.Quad(0, 0, 0.125f, 0.125f, 0, 640, 128, 768);
	// glow
	e.Bind(effect);
	e.State(0x10022, {kToAdd});
	e.Color(0.3f, 0.3f, 0.3f, 1);
	e.Quad(0, 0, 1, 1, 0, 0, 1024, 768);
	return e.lines;
}

// What R_CreateImage calls for one of the bloom's images: one level of its
// size, linear filtering, clamped at the edges.
void ExpectCreation(MV_Expected *e, const image_t *image, int w, int h) {
	e->Call("glGenTextures", {1, 0});
	e->Bind(image);
	e->Call("glTexImage2D", {GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<double>(w), static_cast<double>(h), 0,
	                         GL_RGBA, GL_UNSIGNED_BYTE, 0});
	e->Call("glTexParameteri", {GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR});
	e->Call("glTexParameteri", {GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR});
	e->Call("glTexParameteri", {GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE});
	e->Call("glTexParameteri", {GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE});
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
	return static_cast<int>(std::count(calls.begin(), calls.end(), line));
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
	KnownStateBefore();
	MV_Expected e;
	e.bound = MV_BoundTexture();
	RecordPass();

	ASSERT_EQ(bloomState.started, 1);
	EXPECT_EQ(backEnd.bloomRun, 1);
	ExpectCreation(&e, bloomState.screen.image, 1024, 1024);
	ExpectCreation(&e, bloomState.effect.image, 128, 128);
	const std::vector<std::string> run =
	    ExpectedRun(bloomState.screen.image, bloomState.effect.image, 4, e.bound);
	e.lines.insert(e.lines.end(), run.begin(), run.end());
	MV_ExpectSameCalls(e.lines, MV_RecordedCalls());
}

TEST_F(BloomPass, WholeRunAtDefaultsFollowsTheSteps) {
	ReadyPass(); // makes the textures if this start has none yet
	ASSERT_EQ(bloomState.started, 1);
	const image_t *screen = bloomState.screen.image;
	const image_t *effect = bloomState.effect.image;
	ASSERT_FLOAT_EQ(bloomState.screen.maxS, 1.0f);
	ASSERT_FLOAT_EQ(bloomState.screen.maxT, 0.75f);
	ASSERT_EQ(bloomState.screen.width, 1024);
	ASSERT_EQ(bloomState.screen.height, 1024);

	KnownStateBefore();
	const unsigned bound = MV_BoundTexture();
	MV_CaptureConsole();
	RecordPass();
	// a steady run has nothing to report
	EXPECT_EQ(MV_CapturedConsole(), "");
	MV_ExpectSameCalls(ExpectedRun(screen, effect, 4, bound), MV_RecordedCalls());

	// what the run leaves for the command that follows
	EXPECT_EQ(backEnd.is2D, 1);
	EXPECT_EQ(backEnd.bloomRun, 1);
	EXPECT_EQ(MV_BoundTexture(), effect->texnum);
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
	EXPECT_EQ(qglGetError(), static_cast<GLenum>(GL_NO_ERROR));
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
		const std::vector<std::string> calls = MV_RecordedCalls();
		EXPECT_EQ(CountCalls(calls, "RB_SetGL2D()"), is2D ? 0 : 1);
		EXPECT_EQ(backEnd.is2D, 1);
		if (!is2D) {
			ASSERT_FALSE(calls.empty());
			EXPECT_EQ(calls.front(), "RB_SetGL2D()");
		}
	}
}

// Levels of the widest colour channel of the frame buffer, less one: the most
// times a channel can fall under repeated multiplies by the same copy.
int DarkenCap(void) {
	int bits = 0;
	for (GLenum channel : {GL_RED_BITS, GL_GREEN_BITS, GL_BLUE_BITS, GL_ALPHA_BITS}) {
		GLint b = 0;
		qglGetIntegerv(channel, &b);
		bits = std::max(bits, static_cast<int>(b));
	}
	return (1 << bits) - 1;
}

// The darkening count is used as it stands up to the cap: that many
// multiplying quads and one copy; a negative count applies the state, draws
// no quad and still copies; 0 does neither.
TEST_F(BloomPass, DarkenCountDecidesQuadsAndCopies) {
	const int cap = DarkenCap();
	ASSERT_EQ(cap, 255) << "the cases below are written for 8-bit channels";
	struct {
		const char *darken;
		int count;  // as the run uses it
		int copies; // into the effect texture
	} cases[] = {{"0", 0, 3},     {"-1", -1, 4},   {"1", 1, 4},     {"2.9", 2, 4},
	             {"4", 4, 4},     {"20", 20, 4},   {"254", 254, 4}, {"255", cap, 4},
	             {"256", cap, 4}, {"2147483647", cap, 4}};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.darken);
		Cvar_Set("r_bloom_darken", c.darken);
		ReadyPass();
		KnownStateBefore();
		const unsigned bound = MV_BoundTexture();
		RecordPass();
		const std::vector<std::string> calls = MV_RecordedCalls();
		MV_ExpectSameCalls(ExpectedRun(bloomState.screen.image, bloomState.effect.image, c.count, bound), calls);
		EXPECT_EQ(CountCalls(calls, "glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 128, 128)"), c.copies);
	}
}

// The cap is 2^b - 1 for the channel depth b that the context reports; a
// context that reports none is taken at the 8 bits it was asked for.
TEST_F(BloomPass, DarkenCapFollowsTheReportedChannelDepth) {
	const int savedBits = glConfig.channelBits;
	struct {
		int bits;
		int count;
	} cases[] = {{0, 255}, {4, 15}, {8, 255}, {10, 300}};
	Cvar_Set("r_bloom_darken", "300");
	for (const auto &c : cases) {
		SCOPED_TRACE(c.bits);
		glConfig.channelBits = c.bits;
		ReadyPass();
		KnownStateBefore();
		const unsigned bound = MV_BoundTexture();
		RecordPass();
		MV_ExpectSameCalls(ExpectedRun(bloomState.screen.image, bloomState.effect.image, c.count, bound),
		                   MV_RecordedCalls());
	}
	glConfig.channelBits = savedBits;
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
	const std::vector<std::string> calls = MV_RecordedCalls();
	MV_RendererStart(1024, 768);

	MV_Expected darken;
	darken.State(0x10013, {kToMultiply});
	darken.Quad(0, 0, 1, 0.75f, 0, 640, 128, 1024);
	MV_Expected glow;
	glow.Quad(0, 0, 1, 0.75f, 0, 0, 3072, 1024);
	auto at = std::search(calls.begin(), calls.end(), darken.lines.begin(), darken.lines.end());
	EXPECT_NE(at, calls.end()) << "no darkening quad over t 0..0.75 at y 640..1024";
	ASSERT_GE(calls.size(), glow.lines.size());
	MV_ExpectSameCalls(glow.lines, std::vector<std::string>(calls.end() - glow.lines.size(), calls.end()));
	EXPECT_EQ(CountCalls(calls, "glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 128, 384)"), 4);
}

TEST(RBSetGL2D, SetsTheTwoDProjectionAndState) {
	MV_RendererStart(1024, 768);
	KnownStateBefore();
	GL_Cull(CT_FRONT_SIDED);
	glEnable(GL_CLIP_PLANE0);
	QGL_ClearCalls();
	QGL_StartRecording();
	RB_SetGL2D();
	QGL_StopRecording();

	MV_Expected e;
	ExpectSetGL2D(&e, 1024, 768, true);
	MV_ExpectSameCalls(e.lines, MV_RecordedCalls());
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
	EXPECT_EQ(qglGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
