// The diamond blur on the real context: the pattern it chooses, the taps it
// draws, and the blended work area.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "bloom/bloom_local.h"
#include "support/mv_diamonds.h"
#include "support/mv_expected.h"
#include "support/mv_test.h"

namespace {

std::vector<std::string> cvarSets;
refimport_t engineRi;

void Watch_Cvar_Set(const char *name, const char *value) {
	cvarSets.push_back(std::string(name) + " " + value);
	engineRi.Cvar_Set(name, value);
}

int CountCalls(const std::vector<qglCall_t> &calls, const char *name) {
	return static_cast<int>(std::count_if(calls.begin(), calls.end(),
	                                      [&](const qglCall_t &c) { return c.name == name; }));
}

// The multiply state the darkening leaves, so the blur's own state change
// is a known set of GL calls.
const unsigned long kStateBefore = 0x10013;

class BloomBlur : public ::testing::Test {
protected:
	void SetUp() override {
		engineRi = ri;
		ri.Cvar_Set = Watch_Cvar_Set;
		R_BloomRegister();
		ASSERT_NE(r_bloom_diamond_size, nullptr);
		engineRi.Cvar_Set("r_bloom_diamond_size", "8");
		engineRi.Cvar_Set("r_bloom_intensity", "1.3");
		cvarSets.clear();
		// a work area of the default sample size on this 640x480 screen
		bloomState.work.width = 128;
		bloomState.work.height = 128;
		bloomState.effect.maxS = 1.0f;
		bloomState.effect.maxT = 1.0f;
	}
	void TearDown() override {
		QGL_StopRecording();
		QGL_ClearCalls();
		ri = engineRi;
		engineRi.Cvar_Set("r_bloom_diamond_size", "8");
		engineRi.Cvar_Set("r_bloom_intensity", "1.3");
		bloomState = bloomState_t{};
	}
	static std::vector<qglCall_t> RecordBlur(void) {
		GL_State(kStateBefore);
		QGL_ClearCalls();
		QGL_StartRecording();
		R_BloomDiamondBlur();
		QGL_StopRecording();
		return QGL_Calls();
	}
	// Everything one blur must call, from the multiply state: white, the
	// blur's state, then the pattern's taps at the intensity given.
	static std::vector<std::string> ExpectedBlur(const MV_Diamond &d, float intensity) {
		MV_Expected e;
		e.Color(1, 1, 1, 1);
		e.State(0x10042, {"glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_COLOR)"});
		e.BlurTaps(d, intensity, bloomState.effect.maxS, bloomState.effect.maxT, bloomState.work.width,
		           bloomState.work.height, glConfig.vidHeight);
		return e.lines;
	}
};

// Each pattern is drawn whole and nothing else is called: every tap with its
// weight, offsets and quad, compared call for call with the patterns written
// out in the test. Ratios other than 1 make every offset depend on the step.
TEST_F(BloomBlur, DiamondSizeChoosesAndCorrectsThePattern) {
	const struct {
		const char *set;
		const char *after; // the variable's text afterwards
		bool corrected;
		const MV_Diamond *pattern;
	} cases[] = {
	    {"4", "4", false, &mv_diamond4},    {"5", "4", true, &mv_diamond4},
	    {"6", "6", false, &mv_diamond6},    {"7", "6", true, &mv_diamond6},
	    {"8", "8", false, &mv_diamond8},    {"3", "8", true, &mv_diamond8},
	    {"0", "8", true, &mv_diamond8},     {"9", "8", true, &mv_diamond8},
	    {"-2", "8", true, &mv_diamond8},    {"abc", "8", true, &mv_diamond8},
	    {"8.5", "8.5", false, &mv_diamond8}, {"6.5", "6.5", false, &mv_diamond6},
	};
	bloomState.effect.maxS = 0.78125f;
	bloomState.effect.maxT = 0.75f;
	for (const auto &c : cases) {
		SCOPED_TRACE(c.set);
		engineRi.Cvar_Set("r_bloom_diamond_size", c.set);
		cvarSets.clear();
		RecordBlur();
		EXPECT_STREQ(r_bloom_diamond_size->string, c.after);
		if (c.corrected)
			EXPECT_EQ(cvarSets, std::vector<std::string>{std::string("r_bloom_diamond_size ") + c.after});
		else
			EXPECT_TRUE(cvarSets.empty());
		MV_ExpectSameCalls(ExpectedBlur(*c.pattern, 1.3f), MV_RecordedCalls());
	}
}

TEST_F(BloomBlur, IntensityDecidesWhichTapsPassTheThreshold) {
	const struct {
		const char *size, *intensity;
		const MV_Diamond *pattern;
		int taps;
	} cases[] = {
	    {"8", "0.2", &mv_diamond8, 32}, // the eight 0.1 entries fall below 0.01
	    {"6", "0.2", &mv_diamond6, 24}, // 0.1 * 0.1 lands just above the single 0.01
	    {"8", "0", &mv_diamond8, 0},    {"6", "-1", &mv_diamond6, 0}, {"4", "0", &mv_diamond4, 0},
	    // weights above 1 reach the colour as they are: 0.8 * 1.5 * 0.9 = 1.08
	    {"4", "1.5", &mv_diamond4, 16}, {"8", "4", &mv_diamond8, 40},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(::testing::Message() << c.size << " at " << c.intensity);
		engineRi.Cvar_Set("r_bloom_diamond_size", c.size);
		engineRi.Cvar_Set("r_bloom_intensity", c.intensity);
		const std::vector<qglCall_t> calls = RecordBlur();
		EXPECT_EQ(CountCalls(calls, "glBegin"), c.taps);
		MV_ExpectSameCalls(ExpectedBlur(*c.pattern, static_cast<float>(atof(c.intensity))), MV_RecordedCalls());
		if (c.taps == 0) {
			// no tap: the colour is left opaque white
			GLfloat color[4];
			glGetFloatv(GL_CURRENT_COLOR, color);
			EXPECT_EQ(std::vector<GLfloat>(color, color + 4), (std::vector<GLfloat>{1, 1, 1, 1}));
		}
	}
	// the largest weight of the 4-wide pattern at 1.5, unclamped
	engineRi.Cvar_Set("r_bloom_diamond_size", "4");
	engineRi.Cvar_Set("r_bloom_intensity", "1.5");
	const std::vector<qglCall_t> calls = RecordBlur();
	float largest = 0;
	for (const qglCall_t &c : calls)
		if (c.name == "glColor4f")
			largest = std::max(largest, static_cast<float>(c.args[0]));
	EXPECT_EQ(largest, (0.8f * 1.5f) * 0.9f);
	EXPECT_GT(largest, 1.0f);
}

// Blending on (one, one minus source colour), depth test off, set once
// before the first tap and left in force.
TEST_F(BloomBlur, StateIsSetOnceBeforeTheTaps) {
	GL_State(GLS_DEFAULT);
	QGL_ClearCalls();
	QGL_StartRecording();
	R_BloomDiamondBlur();
	QGL_StopRecording();
	const std::vector<qglCall_t> &calls = QGL_Calls();
	int blendFuncs = 0;
	size_t firstBegin = calls.size(), blendAt = calls.size();
	for (size_t i = 0; i < calls.size(); i++) {
		if (calls[i].name == "glBegin" && firstBegin == calls.size())
			firstBegin = i;
		if (calls[i].name == "glBlendFunc") {
			blendFuncs++;
			blendAt = i;
			EXPECT_EQ(calls[i].args, (std::vector<double>{GL_ONE, GL_ONE_MINUS_SRC_COLOR}));
		}
	}
	EXPECT_EQ(blendFuncs, 1);
	EXPECT_LT(blendAt, firstBegin);
	EXPECT_EQ(glState.glStateBits, 0x10042ul);
}

// The first drawn tap of the 8-wide pattern is row 0, column 3; its
// offsets are formed in single precision, constant times ratio first.
TEST_F(BloomBlur, FirstTapOfTheWidePatternAndItsQuad) {
	bloomState.effect.maxS = 0.78125f;
	bloomState.effect.maxT = 0.75f;
	bloomState.work.width = 100;
	bloomState.work.height = 100;
	const std::vector<qglCall_t> calls = RecordBlur();

	const float k = 0.3f * 1.3f;
	const float w = k * 0.1f;
	const float maxS = 0.78125f, maxT = 0.75f;
	const float ds = (0.003125f * maxS) * -4.0f;
	const float dt = (0.004166667f * maxT) * -1.0f;
	const float top = static_cast<float>(glConfig.vidHeight - 100);
	const float bottom = static_cast<float>(glConfig.vidHeight);
	const std::vector<std::pair<std::string, std::vector<double>>> expected = {
	    {"glColor4f", {1, 1, 1, 1}},
	    {"GL_State", {0x10042}},
	    {"glBlendFunc", {GL_ONE, GL_ONE_MINUS_SRC_COLOR}},
	    {"glColor4f", {w, w, w, 1}},
	    {"glBegin", {GL_QUADS}},
	    {"glTexCoord2f", {ds, maxT + dt}},
	    {"glVertex2f", {0, top}},
	    {"glTexCoord2f", {ds, dt}},
	    {"glVertex2f", {0, bottom}},
	    {"glTexCoord2f", {maxS + ds, dt}},
	    {"glVertex2f", {100, bottom}},
	    {"glTexCoord2f", {maxS + ds, maxT + dt}},
	    {"glVertex2f", {100, top}},
	    {"glEnd", {}},
	};
	ASSERT_GE(calls.size(), expected.size());
	for (size_t i = 0; i < expected.size(); i++) {
		EXPECT_EQ(calls[i].name, expected[i].first) << "call " << i;
		EXPECT_EQ(calls[i].args, expected[i].second) << "call " << i << ": " << MV_FormatCall(calls[i]);
	}

	// the offsets reach four steps back but only three forward
	float minS = 1, maxSeen = -1, minT = 1, maxTSeen = -1;
	for (size_t i = 0; i + 1 < calls.size(); i++) {
		if (calls[i].name == "glBegin") {
			const qglCall_t &bottomLeft = calls[i + 3]; // its (ds, dt)
			minS = std::min(minS, static_cast<float>(bottomLeft.args[0]));
			maxSeen = std::max(maxSeen, static_cast<float>(bottomLeft.args[0]));
			minT = std::min(minT, static_cast<float>(bottomLeft.args[1]));
			maxTSeen = std::max(maxTSeen, static_cast<float>(bottomLeft.args[1]));
		}
	}
	EXPECT_EQ(minS, (0.003125f * maxS) * -4.0f);
	EXPECT_EQ(maxSeen, (0.003125f * maxS) * 3.0f);
	EXPECT_EQ(minT, (0.004166667f * maxT) * -4.0f);
	EXPECT_EQ(maxTSeen, (0.004166667f * maxT) * 3.0f);
}

// ---- pixels -------------------------------------------------------------------

struct Rgb {
	double c[3];
};

// The taps the blur draws for a pattern, as weights in the table's order.
std::vector<float> TapWeights(const MV_Diamond &d, float intensity) {
	std::vector<float> out;
	const float k = d.scale * intensity;
	for (int e = 0; e < d.size * d.size; e++) {
		const float w = k * d.weights[e];
		if (w >= 0.01f)
			out.push_back(w);
	}
	return out;
}

class BloomBlurPixels : public BloomBlur {
protected:
	void SetUp() override {
		BloomBlur::SetUp();
		bloomState = bloomState_t{};
		R_InitBloomTextures();
		ASSERT_EQ(bloomState.started, 1);
		ASSERT_EQ(bloomState.work.width, 128);
		ASSERT_EQ(bloomState.effect.width, 128);
		RB_SetGL2D();
	}
	static void Clear(const Rgb &colour) {
		qglClearColor(static_cast<float>(colour.c[0]), static_cast<float>(colour.c[1]),
		              static_cast<float>(colour.c[2]), 1.0f);
		qglClear(GL_COLOR_BUFFER_BIT);
	}
	// A uniform effect texture of one colour under a uniform screen of another.
	void Picture(const Rgb &texture, const Rgb &screen) {
		Clear(texture);
		GL_Bind(bloomState.effect.image);
		qglCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, bloomState.work.width, bloomState.work.height);
		Clear(screen);
	}
};

Rgb Bytes(int r, int g, int b) { return {{r / 255.0, g / 255.0, b / 255.0}}; }

// With a uniform texture and clamp to edge every shifted sample is the same
// texel, so each pixel is the blends of src = texel * w over dst, tap by tap.
TEST_F(BloomBlurPixels, UniformPictureBlendsEveryTapOverTheWorkArea) {
	const struct {
		const char *size, *intensity;
		const MV_Diamond *pattern;
		Rgb texture, screen;
	} cases[] = {
	    {"8", "1.3", &mv_diamond8, Bytes(128, 100, 128), Bytes(0, 100, 128)},
	    {"4", "0.3", &mv_diamond4, Bytes(255, 128, 200), Bytes(0, 0, 200)},
	    {"6", "0.5", &mv_diamond6, Bytes(255, 128, 200), Bytes(0, 128, 200)},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(::testing::Message() << c.size << " at " << c.intensity);
		engineRi.Cvar_Set("r_bloom_diamond_size", c.size);
		engineRi.Cvar_Set("r_bloom_intensity", c.intensity);
		Picture(c.texture, c.screen);
		R_BloomDiamondBlur();

		Rgb expected = c.screen;
		for (float w : TapWeights(*c.pattern, static_cast<float>(atof(c.intensity)))) {
			for (int ch = 0; ch < 3; ch++) {
				const double src = c.texture.c[ch] * w;
				expected.c[ch] = src + expected.c[ch] * (1.0 - src);
			}
		}

		const int W = bloomState.work.width, H = bloomState.work.height;
		// one row and one column beyond the work area to see the quad's edges
		const std::vector<unsigned char> px = MV_ReadPixels(0, 0, W + 1, H + 1);
		for (int y = 0; y <= H; y++) {
			for (int x = 0; x <= W; x++) {
				const unsigned char *p = &px[(static_cast<size_t>(y) * (W + 1) + x) * 4];
				const bool inside = x < W && y < H;
				for (int ch = 0; ch < 3; ch++) {
					const double want = (inside ? expected : c.screen).c[ch] * 255.0;
					// 2/255: the frame buffer keeps 8 bits after every tap and a
					// rasteriser may round the modulated source too, each half a
					// step, shrunk by (1 - src) at every later tap; for these
					// colours the sums with and without that rounding stay within
					// one step of the exact value, and the read-back rounds once more
					ASSERT_NEAR(p[ch], want, 2.0) << "pixel " << x << "," << y << " channel " << ch;
				}
			}
		}
	}
}

// A vertical step edge in the texture: the taps shift it by 0.4 texel a
// step along s, so the columns near the edge blend mixed samples, and at the
// texture's own edges clamping keeps the far side out.
TEST_F(BloomBlurPixels, StepEdgeIsSampledAtTheShiftedCoordinates) {
	engineRi.Cvar_Set("r_bloom_diamond_size", "4");
	engineRi.Cvar_Set("r_bloom_intensity", "0.3");
	const int W = bloomState.work.width, H = bloomState.work.height, edge = W / 2;
	const Rgb left = Bytes(255, 0, 128), right = Bytes(0, 255, 128), screen = Bytes(0, 0, 0);

	const GLboolean scissorWasOn = glIsEnabled(GL_SCISSOR_TEST);
	qglEnable(GL_SCISSOR_TEST);
	Clear(right);
	qglScissor(0, 0, edge, H);
	Clear(left);
	qglScissor(0, 0, glConfig.vidWidth, glConfig.vidHeight);
	if (!scissorWasOn)
		qglDisable(GL_SCISSOR_TEST);
	GL_Bind(bloomState.effect.image);
	qglCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, W, H);
	Clear(screen);

	R_BloomDiamondBlur();

	// linear filter with clamp to edge along s, texel centres at k + 0.5
	auto texel = [&](int k) { return std::clamp(k, 0, W - 1) < edge ? left : right; };
	auto sample = [&](double u, int ch) {
		const double p = u - 0.5, base = std::floor(p), frac = p - base;
		const int k = static_cast<int>(base);
		return texel(k).c[ch] * (1.0 - frac) + texel(k + 1).c[ch] * frac;
	};
	const float k = mv_diamond4.scale * 0.3f;
	const std::vector<unsigned char> px = MV_ReadPixels(0, 0, W, H);
	const int columns[] = {0, 1, edge - 3, edge - 2, edge - 1, edge, edge + 1, edge + 2, W - 2, W - 1};
	for (int x : columns) {
		double expected[3] = {screen.c[0], screen.c[1], screen.c[2]};
		for (int i = 0; i < 4; i++) {
			for (int j = 0; j < 4; j++) {
				const float w = k * mv_diamond4.weights[i * 4 + j];
				const float ds = (0.003125f * bloomState.effect.maxS) * static_cast<float>(i - mv_diamond4.centre);
				const double u = (x + 0.5) + static_cast<double>(ds) * bloomState.effect.width;
				for (int ch = 0; ch < 3; ch++) {
					const double src = sample(u, ch) * w;
					expected[ch] = src + expected[ch] * (1.0 - src);
				}
			}
		}
		for (int y : {0, H / 2, H - 1}) {
			const unsigned char *p = &px[(static_cast<size_t>(y) * W + x) * 4];
			for (int ch = 0; ch < 3; ch++) {
				// 2/255 as for the uniform picture: the linear filter's weights
				// are kept to 8 bits or finer, under half a step on a full step
				// edge, and these 16 taps add up to a weight below 2
				EXPECT_NEAR(p[ch], expected[ch] * 255.0, 2.0) << "pixel " << x << "," << y << " channel " << ch;
			}
		}
	}
}

} // namespace
