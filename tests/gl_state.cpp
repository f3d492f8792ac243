// GL_State issues GL calls for exactly the bits that change, and the default
// state of a new context is what the drawing code relies on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/mv_test.h"

namespace {

// The GL calls of one GL_State(to) made from the state `from`.
std::vector<std::string> StateCalls(unsigned long from, unsigned long to) {
	GL_State(from);
	QGL_ClearCalls();
	QGL_StartRecording();
	GL_State(to);
	QGL_StopRecording();
	std::vector<std::string> calls;
	for (const std::string &c : MV_RecordedCalls())
		if (c.rfind("GL_State(", 0) != 0)
			calls.push_back(c);
	QGL_ClearCalls();
	return calls;
}

TEST(GLState, OnlyChangedBitsCauseCalls) {
	const std::string blend = "glEnable(GL_BLEND)";
	const std::string noBlend = "glDisable(GL_BLEND)";
	const std::string depthOn = "glEnable(GL_DEPTH_TEST)";
	const std::string depthOff = "glDisable(GL_DEPTH_TEST)";
	const std::string atestOn = "glEnable(GL_ALPHA_TEST)";
	const std::string atestOff = "glDisable(GL_ALPHA_TEST)";

	struct Case {
		unsigned long from, to;
		std::vector<std::string> calls;
	};
	const Case cases[] = {
	    {0x10012, 0x10012, {}},
	    // the values the bloom passes, each from the default state and in turn
	    {0x10100, 0x10012, {blend, "glBlendFunc(GL_ONE, GL_ZERO)", "glDepthMask(GL_FALSE)"}},
	    {0x10012, 0x10013, {"glBlendFunc(GL_DST_COLOR, GL_ZERO)"}},
	    {0x10013, 0x10022, {"glBlendFunc(GL_ONE, GL_ONE)"}},
	    {0x10022, 0x10042, {"glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_COLOR)"}},
	    {0x10042, 0x10000, {noBlend}},
	    {0x10000, 0x00000, {depthOn}},
	    {0x00000, 0x10000, {depthOff}},
	    {0x00000, 0x20000, {"glDepthFunc(GL_EQUAL)"}},
	    {0x20000, 0x00000, {"glDepthFunc(GL_LEQUAL)"}},
	    {0x00000, 0x00100, {"glDepthMask(GL_TRUE)"}},
	    {0x00000, 0x01000, {"glPolygonMode(GL_FRONT_AND_BACK, GL_LINE)"}},
	    {0x01000, 0x00000, {"glPolygonMode(GL_FRONT_AND_BACK, GL_FILL)"}},
	    {0x00000, 0x10000000, {atestOn, "glAlphaFunc(GL_GREATER, 0)"}},
	    {0x10000000, 0x20000000, {"glAlphaFunc(GL_LESS, 0.5)"}},
	    {0x20000000, 0x40000000, {"glAlphaFunc(GL_GEQUAL, 0.5)"}},
	    {0x40000000, 0x00000000, {atestOff}},
	    // every source and destination factor
	    {0x00, 0x15, {blend, "glBlendFunc(GL_SRC_ALPHA, GL_ZERO)"}},
	    {0x00, 0x14, {blend, "glBlendFunc(GL_ONE_MINUS_DST_COLOR, GL_ZERO)"}},
	    {0x00, 0x16, {blend, "glBlendFunc(GL_ONE_MINUS_SRC_ALPHA, GL_ZERO)"}},
	    {0x00, 0x17, {blend, "glBlendFunc(GL_DST_ALPHA, GL_ZERO)"}},
	    {0x00, 0x18, {blend, "glBlendFunc(GL_ONE_MINUS_DST_ALPHA, GL_ZERO)"}},
	    {0x00, 0x19, {blend, "glBlendFunc(GL_SRC_ALPHA_SATURATE, GL_ZERO)"}},
	    {0x00, 0x32, {blend, "glBlendFunc(GL_ONE, GL_SRC_COLOR)"}},
	    {0x00, 0x52, {blend, "glBlendFunc(GL_ONE, GL_SRC_ALPHA)"}},
	    {0x00, 0x62, {blend, "glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA)"}},
	    {0x00, 0x72, {blend, "glBlendFunc(GL_ONE, GL_DST_ALPHA)"}},
	    {0x00, 0x82, {blend, "glBlendFunc(GL_ONE, GL_ONE_MINUS_DST_ALPHA)"}},
	    // several groups at once go in one fixed order
	    {0x10100, 0x10000065 | 0x20000,
	     {blend, "glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA)", "glDepthFunc(GL_EQUAL)",
	      "glDepthMask(GL_FALSE)", depthOn, atestOn, "glAlphaFunc(GL_GREATER, 0)"}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << std::hex << "0x" << c.from << " -> 0x" << c.to);
		EXPECT_EQ(StateCalls(c.from, c.to), c.calls);
		EXPECT_EQ(glState.glStateBits, c.to);
	}
	GL_SetDefaultState();
}

// Bad words warn and fall back; they never reach GL as an invalid enum.
TEST(GLState, InvalidBitsWarnAndLeaveNoGLError) {
	GL_SetDefaultState();
	while (qglGetError() != GL_NO_ERROR) {
	}
	MV_CaptureConsole();
	for (unsigned long bad : {0x20ul, 0x0ful, 0x1f2ul, 0x30000000ul}) {
		GL_State(bad);
		EXPECT_EQ(qglGetError(), static_cast<GLenum>(GL_NO_ERROR)) << std::hex << bad;
	}
	const std::string console = MV_CapturedConsole();
	EXPECT_NE(console.find("GL_State: invalid src blend bits"), std::string::npos);
	EXPECT_NE(console.find("GL_State: invalid dst blend bits"), std::string::npos);
	EXPECT_NE(console.find("GL_State: invalid alpha test bits"), std::string::npos);

	// GL_ZERO is a real factor: zero destination or source bits are no fault
	MV_CaptureConsole();
	GL_State(0x10012);
	GL_State(0x10013);
	GL_State(0x10021);
	EXPECT_EQ(MV_CapturedConsole().find("invalid"), std::string::npos) << MV_CapturedConsole();
	GL_SetDefaultState();
}

TEST(GLState, DefaultStateIsWhatTheNoteSays) {
	GL_State(0x40000065 | 0x1000);
	GL_SelectTexture(1);
	GL_SetDefaultState();
	EXPECT_EQ(glState.glStateBits, static_cast<unsigned long>(GLS_DEPTHMASK_TRUE | GLS_DEPTHTEST_DISABLE));
	EXPECT_EQ(glState.currenttmu, 0);
	EXPECT_EQ(glState.currenttextures[0], 0);
	EXPECT_EQ(glState.currenttextures[1], 0);

	GLint active = 0, envMode = 0, depthFunc = 0, polyMode[2] = {0, 0}, depthMask = 0;
	qglGetIntegerv(GL_ACTIVE_TEXTURE, &active);
	qglGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
	qglGetIntegerv(GL_POLYGON_MODE, polyMode);
	qglGetIntegerv(GL_DEPTH_WRITEMASK, &depthMask);
	EXPECT_EQ(active, GL_TEXTURE0);
	EXPECT_EQ(depthFunc, GL_LEQUAL);
	EXPECT_EQ(polyMode[0], GL_FILL);
	EXPECT_EQ(depthMask, GL_TRUE);
	// glGetTexEnviv and glIsEnabled are not in the table: ask the driver directly
	glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &envMode);
	EXPECT_EQ(envMode, GL_MODULATE);
	EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
	EXPECT_FALSE(glIsEnabled(GL_BLEND));
	EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
	EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
	EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
}

TEST(GLState, CullAndTextureUnitCallOnlyOnChange) {
	GL_SetDefaultState();
	QGL_ClearCalls();
	QGL_StartRecording();
	GL_Cull(CT_TWO_SIDED);
	GL_Cull(CT_FRONT_SIDED);
	GL_Cull(CT_FRONT_SIDED);
	GL_Cull(CT_BACK_SIDED);
	GL_Cull(CT_TWO_SIDED);
	GL_SelectTexture(0);
	GL_SelectTexture(1);
	GL_SelectTexture(1);
	GL_SelectTexture(0);
	QGL_StopRecording();
	const std::vector<std::string> expected = {
	    "glEnable(GL_CULL_FACE)", "glCullFace(GL_BACK)",
	    "glEnable(GL_CULL_FACE)", "glCullFace(GL_FRONT)",
	    "glDisable(GL_CULL_FACE)", "glActiveTexture(GL_TEXTURE1)",
	    "glActiveTexture(GL_TEXTURE0)",
	};
	EXPECT_EQ(MV_RecordedCalls(), expected);
	QGL_ClearCalls();
}

// A restart makes a new context; the notes must describe that one.
TEST(GLState, RestartResetsTheNote) {
	GL_State(0x10042);
	MV_RendererStart(640, 480);
	EXPECT_EQ(glState.glStateBits, static_cast<unsigned long>(GLS_DEPTHMASK_TRUE | GLS_DEPTHTEST_DISABLE));
	EXPECT_FALSE(glIsEnabled(GL_BLEND));
	EXPECT_EQ(StateCalls(GLS_DEPTHMASK_TRUE | GLS_DEPTHTEST_DISABLE, 0x10042 | GLS_DEPTHMASK_TRUE),
	          (std::vector<std::string>{"glEnable(GL_BLEND)", "glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_COLOR)"}));
	GL_SetDefaultState();
}

} // namespace

// The note keeps a bad word as it was asked, so the same word again is no
// change: one warning, and no GL call at every frame after it.
TEST(GLState, RepeatedBadAlphaTestWordWarnsOnce) {
	GL_SetDefaultState();
	MV_CaptureConsole();
	QGL_StartRecording();
	GL_State(0x30010000);
	QGL_ClearCalls();
	GL_State(0x30010000);
	const size_t callsAfterFirst = QGL_Calls().size();
	QGL_StopRecording();
	QGL_ClearCalls();
	EXPECT_EQ(MV_CountOf(MV_CapturedConsole(), "invalid alpha test bits"), 1u)
	    << MV_CapturedConsole();
	EXPECT_EQ(callsAfterFirst, 1u); // the GL_State note alone
	GL_SetDefaultState();
}
