// The bloom settings and the bloom state record.
#include "bloom/bloom_local.h"

bloomState_t bloomState;

cvar_t *r_bloom;
cvar_t *r_bloom_sample_size;
cvar_t *r_bloom_fast_sample;
cvar_t *r_bloom_alpha;
cvar_t *r_bloom_darken;
cvar_t *r_bloom_intensity;
cvar_t *r_bloom_diamond_size;

// The images of an earlier start were deleted with it; clearing first makes
// the next pass build textures for this start's screen.
void R_BloomRegister(void) {
	bloomState = {};

	r_bloom = ri.Cvar_Get("r_bloom", "0", CVAR_ARCHIVE);
	r_bloom_alpha = ri.Cvar_Get("r_bloom_alpha", "0.3", CVAR_ARCHIVE);
	r_bloom_diamond_size = ri.Cvar_Get("r_bloom_diamond_size", "8", CVAR_ARCHIVE);
	r_bloom_intensity = ri.Cvar_Get("r_bloom_intensity", "1.3", CVAR_ARCHIVE);
	r_bloom_darken = ri.Cvar_Get("r_bloom_darken", "4", CVAR_ARCHIVE);
	r_bloom_sample_size = ri.Cvar_Get("r_bloom_sample_size", "128", CVAR_ARCHIVE | CVAR_LATCH);
	r_bloom_fast_sample = ri.Cvar_Get("r_bloom_fast_sample", "0", CVAR_ARCHIVE | CVAR_LATCH);
}
