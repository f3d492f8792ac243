// Sizing and creation of the two bloom textures.
#include <climits>
#include <cstdint>

#include "bloom/bloom_local.h"

// Clamping keeps a bright object at one edge from glowing at the opposite one.
#define BLOOM_WRAP_MODE GL_CLAMP_TO_EDGE

#define BLOOM_MAX_POWER (1 << 30)

// Smallest power of two not below n, 1 for n of 1 or less. Above 2^30 no
// such value fits an int: 0 marks that, and doubling stops before it wraps.
int R_BloomPowerOfTwo(int n) {
	if (n > BLOOM_MAX_POWER)
		return 0;
	int p = 1;
	while (p < n)
		p <<= 1;
	return p;
}

// A size with no power of two gets ratio 0 rather than a division by zero.
static float R_BloomRatio(int content, int texture) {
	if (texture == 0)
		return 0.0f;
	return static_cast<float>(content) / static_cast<float>(texture);
}

static int R_BloomSaturate(int64_t v) {
	if (v > INT_MAX)
		return INT_MAX;
	if (v < INT_MIN)
		return INT_MIN;
	return static_cast<int>(v);
}

// The temporary allocator takes an int: a buffer past that is out of reach.
static bool R_BloomBufferFits(int width, int height) {
	return static_cast<int64_t>(width) * height * 4 <= INT_MAX;
}

static void R_BloomCreateTexture(bloomTexture_t *tex, const char *name) {
	const int size = tex->width * tex->height * 4;
	byte *data = static_cast<byte *>(ri.Hunk_AllocateTempMemory(size));
	memset(data, 0, size);
	tex->image = R_CreateImage(name, data, tex->width, tex->height, qfalse, qfalse, BLOOM_WRAP_MODE);
	ri.Hunk_FreeTempMemory(data);
}

void R_InitBloomTextures(void) {
	const int vidWidth = glConfig.vidWidth;
	const int vidHeight = glConfig.vidHeight;
	const int maxSize = glConfig.maxTextureSize;

	bloomState.screen.width = R_BloomPowerOfTwo(vidWidth);
	bloomState.screen.height = R_BloomPowerOfTwo(vidHeight);
	bloomState.screen.maxS = R_BloomRatio(vidWidth, bloomState.screen.width);
	bloomState.screen.maxT = R_BloomRatio(vidHeight, bloomState.screen.height);

	// The work height is a whole multiple of the work width; a screen with
	// no height has no proportions, and an overflowing product saturates so
	// it stays larger than any screen.
	bool outOfRange = false;
	bloomState.work.width = r_bloom_sample_size->integer;
	if (vidHeight < 1) {
		bloomState.work.height = 0;
		outOfRange = true;
	} else {
		const int64_t height = static_cast<int64_t>(vidWidth / vidHeight) * bloomState.work.width;
		bloomState.work.height = R_BloomSaturate(height);
		if (height != bloomState.work.height)
			outOfRange = true;
	}

	bloomState.effect.width = R_BloomPowerOfTwo(bloomState.work.width);
	bloomState.effect.height = R_BloomPowerOfTwo(bloomState.work.height);
	bloomState.effect.maxS = R_BloomRatio(bloomState.work.width, bloomState.effect.width);
	bloomState.effect.maxT = R_BloomRatio(bloomState.work.height, bloomState.effect.height);

	// A negative work area would reach GL as negative copy sizes.
	if (bloomState.work.width < 0 || bloomState.work.height < 0)
		outOfRange = true;
	if (!bloomState.screen.width || !bloomState.screen.height || !bloomState.effect.width ||
	    !bloomState.effect.height)
		outOfRange = true;
	if (!R_BloomBufferFits(bloomState.screen.width, bloomState.screen.height) ||
	    !R_BloomBufferFits(bloomState.effect.width, bloomState.effect.height))
		outOfRange = true;

	if (outOfRange || maxSize < bloomState.screen.width || maxSize < bloomState.screen.height ||
	    maxSize < bloomState.effect.width || maxSize < bloomState.effect.height ||
	    vidWidth < bloomState.work.width || vidHeight < bloomState.work.height) {
		ri.Cvar_Set("r_bloom", "0");
		ri.Com_Printf("^3WARNING: 'R_InitBloomTextures' too high resolution for light bloom, effect disabled\n");
		return;
	}

	R_BloomCreateTexture(&bloomState.screen, "***bloom screen texture***");
	R_BloomCreateTexture(&bloomState.effect, "***bloom effect texture***");
	bloomState.started = 1;
}

// The earlier images stay with the engine's registry until the renderer
// shuts down; only the references are dropped here.
void R_BloomReset(void) {
	if (!r_bloom->integer)
		return;
	bloomState = bloomState_t{};
	R_InitBloomTextures();
}
