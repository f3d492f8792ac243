// GL_State, face culling, texture units and the default GL state of a new
// context. Each keeps a note of what is in force so that unchanged state
// costs no GL call.
#include "renderer/tr_local.h"

static const GLenum glSrcBlend[16] = {
    0,       GL_ZERO,      GL_ONE,       GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR,
    GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA,
    GL_SRC_ALPHA_SATURATE,
};

static const GLenum glDstBlend[16] = {
    0,           GL_ZERO,      GL_ONE,       GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR,
    GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA,
};

// A factor with no GL meaning warns and takes the neutral one, so a bad
// state word still draws something instead of handing GL an invalid enum.
static void GL_BlendFactors(unsigned long stateBits, GLenum *src, GLenum *dst) {
	const unsigned s = stateBits & GLS_SRCBLEND_BITS;
	const unsigned d = (stateBits & GLS_DSTBLEND_BITS) >> 4;
	*src = glSrcBlend[s];
	*dst = glDstBlend[d];
	// GL_ZERO is 0 too, so validity goes by the bits, not by the enum
	if (s < 1 || s > 9) {
		ri.Printf(PRINT_WARNING, "^3WARNING: GL_State: invalid src blend bits 0x%lx\n",
		          stateBits & GLS_SRCBLEND_BITS);
		*src = GL_ONE;
	}
	if (d < 1 || d > 8) {
		ri.Printf(PRINT_WARNING, "^3WARNING: GL_State: invalid dst blend bits 0x%lx\n",
		          stateBits & GLS_DSTBLEND_BITS);
		*dst = GL_ZERO;
	}
}

// The alpha test in force for a state word: bits with no test mean none. The
// note keeps the word as asked, so a bad word repeated warns only once.
static unsigned long GL_AlphaTest(unsigned long stateBits) {
	const unsigned long atest = stateBits & GLS_ATEST_BITS;
	if (atest == GLS_ATEST_GT_0 || atest == GLS_ATEST_LT_80 || atest == GLS_ATEST_GE_80)
		return atest;
	return 0;
}

void GL_State(unsigned long stateBits) {
	QGL_RecordEngineCallArgs("GL_State", {static_cast<double>(stateBits)});
	const unsigned long diff = stateBits ^ glState.glStateBits;
	if (!diff)
		return;

	const unsigned long blendBits = GLS_SRCBLEND_BITS | GLS_DSTBLEND_BITS;
	if (diff & blendBits) {
		if (stateBits & blendBits) {
			GLenum src, dst;
			GL_BlendFactors(stateBits, &src, &dst);
			if (!(glState.glStateBits & blendBits))
				qglEnable(GL_BLEND);
			qglBlendFunc(src, dst);
		} else {
			qglDisable(GL_BLEND);
		}
	}

	if (diff & GLS_DEPTHFUNC_EQUAL)
		qglDepthFunc(stateBits & GLS_DEPTHFUNC_EQUAL ? GL_EQUAL : GL_LEQUAL);

	if (diff & GLS_DEPTHMASK_TRUE)
		qglDepthMask(stateBits & GLS_DEPTHMASK_TRUE ? GL_TRUE : GL_FALSE);

	if (diff & GLS_POLYMODE_LINE)
		qglPolygonMode(GL_FRONT_AND_BACK, stateBits & GLS_POLYMODE_LINE ? GL_LINE : GL_FILL);

	if (diff & GLS_DEPTHTEST_DISABLE) {
		if (stateBits & GLS_DEPTHTEST_DISABLE)
			qglDisable(GL_DEPTH_TEST);
		else
			qglEnable(GL_DEPTH_TEST);
	}

	if (diff & GLS_ATEST_BITS) {
		const unsigned long atest = GL_AlphaTest(stateBits);
		if (atest != (stateBits & GLS_ATEST_BITS))
			ri.Printf(PRINT_WARNING, "^3WARNING: GL_State: invalid alpha test bits 0x%lx\n",
			          stateBits & GLS_ATEST_BITS);
		const qboolean wasOn = GL_AlphaTest(glState.glStateBits) != 0;
		if (!atest) {
			if (wasOn)
				qglDisable(GL_ALPHA_TEST);
		} else {
			if (!wasOn)
				qglEnable(GL_ALPHA_TEST);
			if (atest == GLS_ATEST_GT_0)
				qglAlphaFunc(GL_GREATER, 0.0f);
			else if (atest == GLS_ATEST_LT_80)
				qglAlphaFunc(GL_LESS, 0.5f);
			else
				qglAlphaFunc(GL_GEQUAL, 0.5f);
		}
	}

	glState.glStateBits = stateBits;
}

void GL_SelectTexture(int unit) {
	if (unit < 0 || unit > 1) {
		ri.Printf(PRINT_WARNING, "^3WARNING: GL_SelectTexture: unit %i out of range\n", unit);
		return;
	}
	if (glState.currenttmu == unit)
		return;
	qglActiveTexture(GL_TEXTURE0 + unit);
	glState.currenttmu = unit;
}

void GL_Cull(int cullType) {
	if (glState.faceCulling == cullType)
		return;
	glState.faceCulling = cullType;
	if (cullType == CT_TWO_SIDED) {
		qglDisable(GL_CULL_FACE);
	} else {
		qglEnable(GL_CULL_FACE);
		qglCullFace(cullType == CT_BACK_SIDED ? GL_FRONT : GL_BACK);
	}
}

// Every call is issued, whatever the notes say: the notes belong to the
// previous context (or to none) and become true only through these calls.
void GL_SetDefaultState(void) {
	qglActiveTexture(GL_TEXTURE1);
	qglDisable(GL_TEXTURE_2D);
	qglBindTexture(GL_TEXTURE_2D, 0);
	qglActiveTexture(GL_TEXTURE0);
	qglEnable(GL_TEXTURE_2D);
	qglBindTexture(GL_TEXTURE_2D, 0);
	qglTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
	glState.currenttmu = 0;
	glState.currenttextures[0] = 0;
	glState.currenttextures[1] = 0;
	glState.texEnv[0] = GL_MODULATE;
	glState.texEnv[1] = GL_MODULATE;

	qglDisable(GL_CULL_FACE);
	glState.faceCulling = CT_TWO_SIDED;

	qglColor4f(1.0f, 1.0f, 1.0f, 1.0f);
	qglColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
	qglClearDepth(1.0);
	qglViewport(0, 0, glConfig.vidWidth, glConfig.vidHeight);

	// the state word GLS_DEPTHMASK_TRUE | GLS_DEPTHTEST_DISABLE, made true
	qglDisable(GL_BLEND);
	qglDepthFunc(GL_LEQUAL);
	qglDepthMask(GL_TRUE);
	qglPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
	qglDisable(GL_DEPTH_TEST);
	qglDisable(GL_ALPHA_TEST);
	glState.glStateBits = GLS_DEPTHMASK_TRUE | GLS_DEPTHTEST_DISABLE;

	glState.finishCalled = qfalse;
}
