// What the bloom pass does to the pixels of a known frame on the real Mesa
// context, against values computed here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "bloom/bloom_local.h"
#include "support/mv_test.h"

namespace {

typedef std::vector<unsigned char> Pixels;

int ScreenW(void) { return glConfig.vidWidth; }
int ScreenH(void) { return glConfig.vidHeight; }

// A rectangle in frame-buffer coordinates (rows from the bottom), filled by a
// scissored clear so no blend, texture or projection state is touched.
void FillRect(int x, int y, int w, int h, float r, float g, float b) {
	qglEnable(GL_SCISSOR_TEST);
	qglScissor(x, y, w, h);
	qglClearColor(r, g, b, 1);
	qglClear(GL_COLOR_BUFFER_BIT);
	qglScissor(0, 0, ScreenW(), ScreenH());
	qglDisable(GL_SCISSOR_TEST);
}

// A left-to-right colour ramp over the whole screen, drawn untextured.
void DrawRamp(float r0, float g0, float b0, float r1, float g1, float b1) {
	RB_SetGL2D();
	GL_State(GLS_DEPTHTEST_DISABLE);
	qglDisable(GL_TEXTURE_2D);
	const float W = static_cast<float>(ScreenW()), H = static_cast<float>(ScreenH());
	qglBegin(GL_QUADS);
	qglColor4f(r0, g0, b0, 1);
	qglVertex2f(0, 0);
	qglVertex2f(0, H);
	qglColor4f(r1, g1, b1, 1);
	qglVertex2f(W, H);
	qglVertex2f(W, 0);
	qglEnd();
	qglEnable(GL_TEXTURE_2D);
	qglColor4f(1, 1, 1, 1);
	// the frame's 3D scene set its own projection
	backEnd.is2D = 0;
}

Pixels ReadFrame(void) { return MV_ReadPixels(0, 0, ScreenW(), ScreenH()); }

// The whole effect texture, bottom row first, as the glow quad samples it.
Pixels ReadEffectTexture(void) {
	GL_Bind(bloomState.effect.image);
	Pixels px(static_cast<size_t>(bloomState.effect.width) * bloomState.effect.height * 4);
	qglPixelStorei(GL_PACK_ALIGNMENT, 1);
	glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
	qglPixelStorei(GL_PACK_ALIGNMENT, 4);
	return px;
}

void RunPass(void) {
	Cvar_Set("r_bloom", "1");
	backEnd.sceneDrawn = 1;
	backEnd.bloomRun = 0;
	R_BloomPass();
	ASSERT_EQ(bloomState.started, 1);
	ASSERT_EQ(backEnd.bloomRun, 1);
}

int Channel(const Pixels &px, int width, int x, int y, int c) {
	return px[(static_cast<size_t>(y) * width + x) * 4 + c];
}

// GL_LINEAR at (s, t), in 0..255, with the bloom textures' wrap mode: clamp
// to edge, so that a bright object at one edge does not glow at the other.
double SampleLinear(const Pixels &tex, int tw, int th, double s, double t, int c) {
	const double u = s * tw - 0.5, v = t * th - 0.5;
	const int i0 = static_cast<int>(std::floor(u)), j0 = static_cast<int>(std::floor(v));
	const double fu = u - i0, fv = v - j0;
	auto texel = [&](int i, int j) {
		i = std::clamp(i, 0, tw - 1);
		j = std::clamp(j, 0, th - 1);
		return static_cast<double>(tex[(static_cast<size_t>(j) * tw + i) * 4 + c]);
	};
	return (1 - fu) * (1 - fv) * texel(i0, j0) + fu * (1 - fv) * texel(i0 + 1, j0) +
	       (1 - fu) * fv * texel(i0, j0 + 1) + fu * fv * texel(i0 + 1, j0 + 1);
}

// The frame the glow step must leave: every pixel its own value from before
// the run plus alpha times the effect texture enlarged over the screen,
// saturating at 255.
Pixels ExpectedAfterGlow(const Pixels &before, const Pixels &effect, float alpha) {
	const int W = ScreenW(), H = ScreenH();
	const int tw = bloomState.effect.width, th = bloomState.effect.height;
	Pixels out(before.size());
	for (int y = 0; y < H; y++)
		for (int x = 0; x < W; x++) {
			const double s = (x + 0.5) / W * bloomState.effect.maxS;
			const double t = (y + 0.5) / H * bloomState.effect.maxT;
			for (int c = 0; c < 3; c++) {
				const double glow = alpha * SampleLinear(effect, tw, th, s, t, c);
				const double v = Channel(before, W, x, y, c) + glow;
				out[(static_cast<size_t>(y) * W + x) * 4 + c] = static_cast<unsigned char>(std::lround(std::min(255.0, v)));
			}
			out[(static_cast<size_t>(y) * W + x) * 4 + 3] = before[(static_cast<size_t>(y) * W + x) * 4 + 3];
		}
	return out;
}

// Largest difference over the colour channels of a region; reports where.
int MaxColourDiff(const Pixels &a, const Pixels &b, int width, int x0, int y0, int x1, int y1,
                  int *atX = nullptr, int *atY = nullptr) {
	int worst = 0;
	for (int y = y0; y < y1; y++)
		for (int x = x0; x < x1; x++)
			for (int c = 0; c < 3; c++) {
				const int d = std::abs(Channel(a, width, x, y, c) - Channel(b, width, x, y, c));
				if (d > worst) {
					worst = d;
					if (atX)
						*atX = x;
					if (atY)
						*atY = y;
				}
			}
	return worst;
}

class BloomPixels : public ::testing::Test {
protected:
	static void SetUpTestSuite() { MV_RendererStart(640, 480); }
	void SetUp() override {
		Cvar_Set("r_bloom", "1");
		Cvar_Set("r_bloom_alpha", "0.3");
		Cvar_Set("r_bloom_darken", "4");
		Cvar_Set("r_bloom_intensity", "1.3");
		Cvar_Set("r_bloom_diamond_size", "8");
	}
	void TearDown() override {
		backEnd.sceneDrawn = 0;
		backEnd.bloomRun = 0;
		EXPECT_EQ(qglGetError(), static_cast<GLenum>(GL_NO_ERROR));
	}
};

TEST_F(BloomPixels, DarkeningRaisesTheReducedCopyToItsPower) {
	// With intensity 0 the blur draws no tap, so the effect texture keeps
	// exactly what the darkening left in the work area.
	Cvar_Set("r_bloom_intensity", "0");
	const struct {
		const char *darken;
		int power; // the power each channel is raised to
	} cases[] = {{"4", 5}, {"1", 2}, {"0", 1}, {"-3", 1}};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.darken);
		Cvar_Set("r_bloom_darken", c.darken);
		FillRect(0, 0, ScreenW(), ScreenH(), 0.5f, 0.8f, 1.0f);
		backEnd.is2D = 0;
		const Pixels frame = MV_ReadPixels(0, 0, 1, 1);
		RunPass();
		const Pixels effect = ReadEffectTexture();
		const int w = bloomState.work.width, h = bloomState.work.height;
		// 0.5, 0.8 and 1.0 to the fifth power: 0.03125, about 0.328, 1.0 (from
		// the 8-bit values the frame really holds, 128/255 and 204/255)
		for (int ch = 0; ch < 3; ch++) {
			const double start = frame[ch] / 255.0;
			const double expected = 255.0 * std::pow(start, c.power);
			// A uniform picture is reduced exactly (the filter mixes equal
			// texels). Each multiplying blend rounds once to 8 bits, and an
			// earlier rounding is only scaled by the channel (at most 1)
			// afterwards, so power - 1 blends stay within power - 1 steps.
			const int tolerance = c.power - 1;
			for (int y = 0; y < h; y += 7)
				for (int x = 0; x < w; x += 7)
					ASSERT_NEAR(Channel(effect, bloomState.effect.width, x, y, ch), expected, tolerance)
					    << "channel " << ch << " at " << x << "," << y;
		}
	}
}

TEST_F(BloomPixels, WorkAreaShowsItsOwnPixelsPlusTheGlow) {
	// A ramp, a white square with a near-white rim that the glow saturates,
	// and a high-contrast pattern in the work area that looks nothing like
	// the reduced copy of the screen.
	DrawRamp(0.1f, 0.2f, 0.3f, 0.4f, 0.1f, 0.2f);
	FillRect(280, 200, 80, 80, 0.95f, 0.95f, 0.95f);
	FillRect(300, 220, 40, 40, 1, 1, 1);
	for (int y = 0; y < 128; y += 16)
		for (int x = (y / 16) % 2 * 16; x < 128; x += 32)
			FillRect(x, y, 16, 16, 0.9f, 0.0f, 0.6f);
	const Pixels before = ReadFrame();
	RunPass();
	// the glow samples the whole of the effect texture: 128 by 128 at 640x480
	ASSERT_EQ(bloomState.effect.width, 128);
	ASSERT_EQ(bloomState.effect.height, 128);
	ASSERT_EQ(bloomState.effect.maxS, 1.0f);
	ASSERT_EQ(bloomState.effect.maxT, 1.0f);
	const Pixels after = ReadFrame();
	const Pixels glowSource = ReadEffectTexture();
	const Pixels expected = ExpectedAfterGlow(before, glowSource, 0.3f);

	// Three 8-bit roundings lie between the effect texture and the frame:
	// the linear filter, the modulation by the colour (0.3, itself held at
	// 8 bits), and the blend; each can add one step.
	const int tolerance = 3;
	const int W = ScreenW(), H = ScreenH();
	const int w = bloomState.work.width, h = bloomState.work.height;
	int x = -1, y = -1;
	EXPECT_LE(MaxColourDiff(after, expected, W, 0, 0, w, h, &x, &y), tolerance)
	    << "work area at " << x << "," << y;
	EXPECT_LE(MaxColourDiff(after, expected, W, 0, 0, W, H, &x, &y), tolerance)
	    << "screen at " << x << "," << y;

	// the glow is there and saturates: the white square and its near-white
	// rim end at full white, the ramp beside them gains light
	EXPECT_EQ(Channel(after, W, 320, 240, 0), 255);
	EXPECT_EQ(Channel(after, W, 285, 240, 1), 255);
	EXPECT_GT(Channel(after, W, 370, 240, 1), Channel(before, W, 370, 240, 1));
}

TEST_F(BloomPixels, ZeroAlphaLeavesTheFrameUnchanged) {
	Cvar_Set("r_bloom_alpha", "0");
	DrawRamp(0.0f, 0.3f, 1.0f, 1.0f, 0.6f, 0.0f);
	FillRect(200, 150, 60, 60, 1, 1, 1);
	FillRect(10, 10, 50, 70, 0.2f, 0.9f, 0.4f);
	const Pixels before = ReadFrame();
	RunPass();
	const Pixels after = ReadFrame();
	// adding 0 changes nothing, and the work area is put back texel for
	// pixel from the capture: no rounding stage, so no tolerance
	int x = -1, y = -1;
	EXPECT_EQ(MaxColourDiff(after, before, ScreenW(), 0, 0, ScreenW(), ScreenH(), &x, &y), 0)
	    << "at " << x << "," << y;
}

TEST_F(BloomPixels, BrightSquareGlowsOnlyAroundItself) {
	FillRect(0, 0, ScreenW(), ScreenH(), 0, 0, 0);
	FillRect(300, 220, 40, 40, 1, 1, 1);
	backEnd.is2D = 0;
	const Pixels before = ReadFrame();
	RunPass();
	const Pixels after = ReadFrame();
	const int W = ScreenW();

	// just beside each edge of the square: brighter than the black it was
	const int near[][2] = {{345, 240}, {295, 240}, {320, 265}, {320, 215}};
	for (const auto &p : near) {
		SCOPED_TRACE(::testing::Message() << p[0] << "," << p[1]);
		EXPECT_EQ(Channel(before, W, p[0], p[1], 0), 0);
		EXPECT_GT(Channel(after, W, p[0], p[1], 0), 0);
	}
	// inside it the white stays white: the sum saturates
	EXPECT_EQ(Channel(after, W, 320, 240, 0), 255);
	EXPECT_EQ(Channel(after, W, 320, 240, 2), 255);
	// far away, the work area included, black stays black
	EXPECT_EQ(MaxColourDiff(after, before, W, 0, 0, 200, 480), 0);
	EXPECT_EQ(MaxColourDiff(after, before, W, 440, 0, 640, 480), 0);
	EXPECT_EQ(MaxColourDiff(after, before, W, 0, 0, 640, 150), 0);
	EXPECT_EQ(MaxColourDiff(after, before, W, 0, 330, 640, 480), 0);
}

// The effect texture's picture over the work area, texel for pixel.
void EffectQuad(void) {
	const float H = static_cast<float>(ScreenH());
	const float top = static_cast<float>(ScreenH() - bloomState.work.height);
	const float w = static_cast<float>(bloomState.work.width);
	const float s = bloomState.effect.maxS, t = bloomState.effect.maxT;
	qglBegin(GL_QUADS);
	qglTexCoord2f(0, t);
	qglVertex2f(0, top);
	qglTexCoord2f(0, 0);
	qglVertex2f(0, H);
	qglTexCoord2f(s, 0);
	qglVertex2f(w, H);
	qglTexCoord2f(s, t);
	qglVertex2f(w, top);
	qglEnd();
}

// A square screen of the work area's own size: the reduction copies the frame
// texel for pixel, so the work area holds exactly the picture drawn.
class BloomDarkenCap : public BloomPixels {
protected:
	static void SetUpTestSuite() { MV_RendererStart(128, 128); }
	void SetUp() override {
		BloomPixels::SetUp();
		// no blur tap: the effect texture keeps what the darkening left, and
		// no glow over the frame
		Cvar_Set("r_bloom_intensity", "0");
		Cvar_Set("r_bloom_alpha", "0");
	}

	// The lower-left w by h pixels of the frame, exactly as given: no
	// filter, blend or texture touches them.
	static void DrawExactly(const Pixels &px, int w, int h) {
		GL_State(GLS_DEPTHTEST_DISABLE);
		qglDisable(GL_TEXTURE_2D);
		qglMatrixMode(GL_PROJECTION);
		qglLoadIdentity();
		qglMatrixMode(GL_MODELVIEW);
		qglLoadIdentity();
		glRasterPos2f(-1, -1);
		qglPixelStorei(GL_UNPACK_ALIGNMENT, 1);
		glDrawPixels(w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
		qglPixelStorei(GL_UNPACK_ALIGNMENT, 4);
		qglEnable(GL_TEXTURE_2D);
		backEnd.is2D = 0;
	}

	// Every byte value in each channel, each channel in its own order (odd
	// multipliers permute 0..255), so every value meets many others.
	static void DrawEveryByteValue(void) {
		const int W = ScreenW(), H = ScreenH();
		Pixels px(static_cast<size_t>(W) * H * 4);
		for (int i = 0; i < W * H; i++) {
			const int v = i & 255;
			px[static_cast<size_t>(i) * 4 + 0] = static_cast<unsigned char>(v);
			px[static_cast<size_t>(i) * 4 + 1] = static_cast<unsigned char>((v * 5 + 77) & 255);
			px[static_cast<size_t>(i) * 4 + 2] = static_cast<unsigned char>((v * 101 + 200) & 255);
			px[static_cast<size_t>(i) * 4 + 3] = static_cast<unsigned char>((v * 37 + 13) & 255);
		}
		DrawExactly(px, W, H);
	}

	// Multiplying quads of the effect texture over the work area, started
	// from start; read back after each quad when asked, which makes the GL
	// store every intermediate result in the frame buffer.
	static Pixels Darken(const Pixels &start, int quads, bool readEach) {
		const int w = bloomState.work.width, h = bloomState.work.height;
		DrawExactly(start, w, h);
		RB_SetGL2D();
		GL_Bind(bloomState.effect.image);
		qglColor4f(1, 1, 1, 1);
		GL_State(GLS_DEPTHTEST_DISABLE | GLS_SRCBLEND_DST_COLOR | GLS_DSTBLEND_ZERO);
		for (int i = 0; i < quads; i++) {
			EffectQuad();
			if (readEach)
				MV_ReadPixels(0, 0, 1, 1);
		}
		return MV_ReadPixels(0, 0, w, h);
	}

	// The work area's rows from the effect texture, bottom row first.
	static Pixels EffectWorkArea(void) {
		const Pixels tex = ReadEffectTexture();
		const int w = bloomState.work.width, h = bloomState.work.height;
		Pixels out;
		for (int y = 0; y < h; y++) {
			const auto row = tex.begin() + static_cast<ptrdiff_t>(y) * bloomState.effect.width * 4;
			out.insert(out.end(), row, row + static_cast<ptrdiff_t>(w) * 4);
		}
		return out;
	}
};

TEST_F(BloomDarkenCap, PassesBeyondTheCapChangeNoPixel) {
	// the reduced copy, undarkened: it is what every darkening quad multiplies by
	Cvar_Set("r_bloom_darken", "0");
	DrawEveryByteValue();
	RunPass();
	const int w = bloomState.work.width, h = bloomState.work.height;
	ASSERT_EQ(w, ScreenW());
	ASSERT_EQ(h, ScreenH());
	const Pixels reduced = EffectWorkArea();
	for (int c = 0; c < 4; c++) {
		std::vector<bool> seen(256);
		for (size_t i = c; i < reduced.size(); i += 4)
			seen[reduced[i]] = true;
		ASSERT_EQ(std::count(seen.begin(), seen.end(), true), 256) << "channel " << c;
	}

	// The cap rests on the frame buffer's precision applying after every
	// quad. Softpipe blends a batch of quads in float and rounds only when it
	// writes the tile back (a read-back forces that), so there every further
	// quad can still darken and the cap does not hold.
	const Pixels batched = Darken(reduced, 40, false);
	if (batched != Darken(reduced, 40, true))
		GTEST_SKIP() << reinterpret_cast<const char *>(qglGetString(GL_RENDERER)) << " keeps more than the frame buffer's precision "
		             << "between quads";

	// 300 darkening quads drawn here, over the work area holding the copy as
	// the pass's reduction leaves it, with the effect texture holding it too
	const Pixels beyond = Darken(reduced, 300, false);

	// the pass asked for any number of quads from the same frame
	Cvar_Set("r_bloom_darken", "2147483647");
	DrawEveryByteValue();
	RunPass();
	const Pixels capped = EffectWorkArea();
	// both are 8-bit frame-buffer values from the same GL operations: equal
	// to the last bit
	int x = -1, y = -1;
	EXPECT_EQ(MaxColourDiff(capped, beyond, w, 0, 0, w, h, &x, &y), 0) << "at " << x << "," << y;
	for (size_t i = 3; i < capped.size(); i += 4)
		ASSERT_EQ(capped[i], beyond[i]) << "alpha of pixel " << i / 4;
}

} // namespace
