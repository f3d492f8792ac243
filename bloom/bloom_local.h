// The bloom module's own state, shared by its files.
#pragma once

#include "renderer/tr_local.h"
#include "bloom/bloom.h"

struct bloomTexture_t {
	image_t *image;
	int width, height;
	// Share of the texture that the picture fills: 640 pixels in a 1024 texture give maxS 0.625.
	float maxS, maxT;
};

struct bloomWork_t {
	int width, height;
};

struct bloomState_t {
	bloomTexture_t effect;
	bloomTexture_t screen;
	bloomWork_t work;
	// Set last, once both textures are created; while it is 0 the sizes may be filled in but the
	// images are not ready.
	int started;
};

extern bloomState_t bloomState;

// Null until R_BloomRegister fetches them.
extern cvar_t *r_bloom;
extern cvar_t *r_bloom_sample_size;
extern cvar_t *r_bloom_fast_sample;
extern cvar_t *r_bloom_alpha;
extern cvar_t *r_bloom_darken;
extern cvar_t *r_bloom_intensity;
extern cvar_t *r_bloom_diamond_size;

void R_InitBloomTextures(void);
void R_BloomDiamondBlur(void);
int R_BloomPowerOfTwo(int n);

extern const float bloomDiamond4[4 * 4];
extern const float bloomDiamond6[6 * 6];
extern const float bloomDiamond8[8 * 8];
