// The diamond blur: weighted, shifted copies of the effect texture blended
// over the work area.
#include "bloom/bloom_local.h"

// clang-format off
const float bloomDiamond4[4 * 4] = {
	0.3f, 0.4f, 0.4f, 0.3f,
	0.4f, 0.9f, 0.9f, 0.4f,
	0.4f, 0.9f, 0.9f, 0.4f,
	0.3f, 0.4f, 0.4f, 0.3f,
};

const float bloomDiamond6[6 * 6] = {
	0.0f, 0.0f, 0.1f, 0.1f, 0.0f, 0.0f,
	0.0f, 0.3f, 0.5f, 0.5f, 0.3f, 0.0f,
	0.1f, 0.5f, 0.9f, 0.9f, 0.5f, 0.1f,
	0.1f, 0.5f, 0.9f, 0.9f, 0.5f, 0.1f,
	0.0f, 0.3f, 0.5f, 0.5f, 0.3f, 0.0f,
	0.0f, 0.0f, 0.1f, 0.1f, 0.0f, 0.0f,
};

const float bloomDiamond8[8 * 8] = {
	0.0f, 0.0f, 0.0f, 0.1f, 0.1f, 0.0f, 0.0f, 0.0f,
	0.0f, 0.0f, 0.2f, 0.3f, 0.3f, 0.2f, 0.0f, 0.0f,
	0.0f, 0.2f, 0.4f, 0.6f, 0.6f, 0.4f, 0.2f, 0.0f,
	0.1f, 0.3f, 0.6f, 0.9f, 0.9f, 0.6f, 0.3f, 0.1f,
	0.1f, 0.3f, 0.6f, 0.9f, 0.9f, 0.6f, 0.3f, 0.1f,
	0.0f, 0.2f, 0.4f, 0.6f, 0.6f, 0.4f, 0.2f, 0.0f,
	0.0f, 0.0f, 0.2f, 0.3f, 0.3f, 0.2f, 0.0f, 0.0f,
	0.0f, 0.0f, 0.0f, 0.1f, 0.1f, 0.0f, 0.0f, 0.0f,
};
// clang-format on

struct bloomDiamond_t {
	// size * size weights, read row by row.
	const float *weights;
	int size;
	// With an even size no entry sits in the middle: offsets run from -centre to centre - 1, so -4
	// to 3 for size 8.
	int centre;
	// Offsets the larger tables' larger totals: 8, 9.6 and 14.8 become 6.4, 4.8 and 4.44.
	float scale;
};

static const bloomDiamond_t bloomDiamonds[3] = {
	{bloomDiamond4, 4, 2, 0.8f},
	{bloomDiamond6, 6, 3, 0.5f},
	{bloomDiamond8, 8, 4, 0.3f},
};

// One step is 1/320 of the work width along s and 1/240 of its height along t.
static const float BLOOM_STEP_S = 0.003125f;
static const float BLOOM_STEP_T = 0.004166667f;
static const float BLOOM_MIN_WEIGHT = 0.01f;

// The variable itself is corrected and then read again, so within the same call 5 counts as 4, 7
// as 6, and anything outside 4 to 8 as 8.
static const bloomDiamond_t *R_BloomChooseDiamond(void) {
	const int v = r_bloom_diamond_size->integer;
	if (v == 5)
		ri.Cvar_Set("r_bloom_diamond_size", "4");
	else if (v == 7)
		ri.Cvar_Set("r_bloom_diamond_size", "6");
	else if (v < 4 || v > 8)
		ri.Cvar_Set("r_bloom_diamond_size", "8");

	switch (r_bloom_diamond_size->integer) {
	case 4:
		return &bloomDiamonds[0];
	case 6:
		return &bloomDiamonds[1];
	default:
		return &bloomDiamonds[2];
	}
}

// Expects the 2D projection and the effect texture bound, holding what the work area shows. Each
// quad samples that texture, not the frame buffer, so the copies do not blur one another.
void R_BloomDiamondBlur(void) {
	qglColor4f(1.0f, 1.0f, 1.0f, 1.0f);
	// Gives src + dst * (1 - src), which nears 1 without passing it: 0.4 over 0.5 makes 0.7.
	GL_State(GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE_MINUS_SRC_COLOR | GLS_DEPTHTEST_DISABLE);

	const bloomDiamond_t *diamond = R_BloomChooseDiamond();
	const float k = diamond->scale * r_bloom_intensity->value;

	const float maxS = bloomState.effect.maxS;
	const float maxT = bloomState.effect.maxT;
	// The picture fills only 0 to maxS of the texture, so the steps shrink with it.
	const float stepS = BLOOM_STEP_S * maxS;
	const float stepT = BLOOM_STEP_T * maxT;
	const float top = static_cast<float>(glConfig.vidHeight - bloomState.work.height);
	const float bottom = static_cast<float>(glConfig.vidHeight);
	const float right = static_cast<float>(bloomState.work.width);

	// The table's own size bounds the walk too, so a variable that did not
	// take its corrected value cannot run it past the table.
	const float *weight = diamond->weights;
	for (int i = 0; i < diamond->size && i < r_bloom_diamond_size->integer; i++) {
		// weight advances in the loop header so that a skipped entry still moves it on.
		for (int j = 0; j < diamond->size && j < r_bloom_diamond_size->integer; j++, weight++) {
			// At size 8 and intensity 1.3 a 0.9 entry gives 0.9 * 0.3 * 1.3 = 0.351; the zero
			// corners fall under the minimum and cost no quad.
			const float w = k * *weight;
			if (w < BLOOM_MIN_WEIGHT)
				continue;
			qglColor4f(w, w, w, 1.0f);
			const float ds = stepS * static_cast<float>(i - diamond->centre);
			const float dt = stepT * static_cast<float>(j - diamond->centre);
			qglBegin(GL_QUADS);
			qglTexCoord2f(ds, maxT + dt);
			qglVertex2f(0.0f, top);
			qglTexCoord2f(ds, dt);
			qglVertex2f(0.0f, bottom);
			qglTexCoord2f(maxS + ds, dt);
			qglVertex2f(right, bottom);
			qglTexCoord2f(maxS + ds, maxT + dt);
			qglVertex2f(right, top);
			qglEnd();
		}
	}
}
