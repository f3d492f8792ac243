// The per-frame bloom pass: capture, reduce, darken, blur, and add the glow
// back over the scene, all in the 2D projection.
#include <algorithm>

#include "bloom/bloom_local.h"

// Replace, multiply and add; depth test off so the 3D depth buffer never
// hides a quad, depth writes off so the pass leaves the depth buffer alone.
#define BLOOM_STATE_REPLACE (GLS_DEPTHTEST_DISABLE | GLS_SRCBLEND_ONE | GLS_DSTBLEND_ZERO)
#define BLOOM_STATE_MULTIPLY (GLS_DEPTHTEST_DISABLE | GLS_SRCBLEND_DST_COLOR | GLS_DSTBLEND_ZERO)
#define BLOOM_STATE_ADD (GLS_DEPTHTEST_DISABLE | GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE)

// One textured quad from (x0, y0) top-left to (x1, y1) bottom-right in the 2D
// projection. Texture rows count from the bottom like frame-buffer rows, so
// the top corners take the upper t and the bottom corners t = 0.
static void R_BloomQuad(float maxS, float maxT, float x0, float y0, float x1, float y1) {
	qglBegin(GL_QUADS);
	qglTexCoord2f(0, maxT);
	qglVertex2f(x0, y0);
	qglTexCoord2f(0, 0);
	qglVertex2f(x0, y1);
	qglTexCoord2f(maxS, 0);
	qglVertex2f(x1, y1);
	qglTexCoord2f(maxS, maxT);
	qglVertex2f(x1, y0);
	qglEnd();
}

// The frame buffer's lower-left width by height pixels into the lower-left
// corner of the current texture.
static void R_BloomCopy(int width, int height) {
	qglCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, width, height);
}

// 2^b - 1 for the b bits of the frame buffer's widest channel.
static int R_BloomDarkenLimit(void) {
	// a context that reports no depth has the 8 bits every context here asks for
	const int bits = glConfig.channelBits > 0 ? std::min(glConfig.channelBits, 30) : 8;
	return (1 << bits) - 1;
}

void R_BloomPass(void) {
	if (!r_bloom->integer || backEnd.bloomRun || !backEnd.sceneDrawn)
		return;

	// Marked before the textures are made, so a failed creation is not
	// retried (and its warning not repeated) at the next hook of this frame.
	backEnd.bloomRun = 1;

	if (!bloomState.started) {
		R_InitBloomTextures();
		if (!bloomState.started)
			return;
	}

	if (!backEnd.is2D)
		RB_SetGL2D();

	const int W = glConfig.vidWidth;
	const int H = glConfig.vidHeight;
	const int w = bloomState.work.width;
	const int h = bloomState.work.height;

	const float screenW = static_cast<float>(W);
	const float screenH = static_cast<float>(H);
	const float workW = static_cast<float>(w);
	// the work area's top edge, formed in integers so no float rounding moves it
	const float workTop = static_cast<float>(H - h);

	// capture the whole frame
	qglColor4f(1, 1, 1, 1);
	GL_Bind(bloomState.screen.image);
	R_BloomCopy(W, H);

	// reduce it into the work area and keep that in the effect texture
	qglColor4f(1, 1, 1, 1);
	GL_Bind(bloomState.screen.image);
	GL_State(BLOOM_STATE_REPLACE);
	R_BloomQuad(bloomState.screen.maxS, bloomState.screen.maxT, 0, workTop, workW, screenH);
	GL_Bind(bloomState.effect.image);
	R_BloomCopy(w, h);

	// darken: each multiply by the unchanged copy raises the channels by one power
	const int darken = r_bloom_darken->integer;
	if (darken) {
		GL_State(BLOOM_STATE_MULTIPLY);
		// A quad turns a channel p into p times the copy's c (at most 1), rounded
		// to the frame buffer's precision: it lowers p or leaves it, and once it
		// leaves p, every later quad does the same with the same p and c. So a
		// channel of b bits falls at most 2^b - 1 times, and quads past that
		// change no pixel: a huge count would only stall the frame.
		const int passes = std::min(darken, R_BloomDarkenLimit());
		for (int i = 0; i < passes; i++)
			R_BloomQuad(bloomState.effect.maxS, bloomState.effect.maxT, 0, workTop, workW, screenH);
		R_BloomCopy(w, h);
	}

	// refresh: the effect texture now holds exactly what the work area shows
	GL_Bind(bloomState.effect.image);
	R_BloomCopy(w, h);

	R_BloomDiamondBlur();

	// keep the blurred picture (the effect texture is still current)
	R_BloomCopy(w, h);

	// restore the work area's own pixels from the capture, texel for pixel;
	// the limits come from the screen texture's size, not the screen's
	GL_State(BLOOM_STATE_REPLACE);
	GL_Bind(bloomState.screen.image);
	qglColor4f(1, 1, 1, 1);
	const float restoreS = static_cast<float>(w) / static_cast<float>(bloomState.screen.width);
	const float restoreT = static_cast<float>(h) / static_cast<float>(bloomState.screen.height);
	R_BloomQuad(restoreS, restoreT, 0, workTop, workW, screenH);

	// add the glow, enlarged over the whole screen
	GL_Bind(bloomState.effect.image);
	GL_State(BLOOM_STATE_ADD);
	const float alpha = r_bloom_alpha->value;
	qglColor4f(alpha, alpha, alpha, 1);
	R_BloomQuad(bloomState.effect.maxS, bloomState.effect.maxT, 0, 0, screenW, screenH);
}
