/*
 * Builds the call sequence a test expects as text lines and compares it with another sequence.
 * Every helper formats through Call, which uses MV_FormatCall just as MV_RecordedCalls does, so
 * both sides spell the same call alike; State also appends lines exactly as the test gives them.
 * Bind remembers the last texture it bound, so helpers must be called in the order the renderer is
 * to make the calls.
 */
#include "support/mv_expected.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/mv_test.h"

void MV_Expected::Call(const char *name, std::initializer_list<double> args) {
	lines.push_back(MV_FormatCall(qglCall_t{name, std::vector<double>(args)}));
}

void MV_Expected::Color(float r, float g, float b, float a) { Call("glColor4f", {r, g, b, a}); }

void MV_Expected::Bind(const image_t *image) {
	Call("GL_Bind", {static_cast<double>(image->texnum)});
	// The GL_Bind line above is written even for a texture already bound. From bound 0, binding
	// texture 5 twice gives GL_Bind, glBindTexture, GL_Bind.
	if (bound != image->texnum) {
		Call("glBindTexture", {GL_TEXTURE_2D, static_cast<double>(image->texnum)});
		bound = image->texnum;
	}
}

void MV_Expected::State(unsigned long bits, std::initializer_list<const char *> glCalls) {
	Call("GL_State", {static_cast<double>(bits)});
	for (const char *c : glCalls)
		lines.push_back(c);
}

void MV_Expected::Copy(int w, int h) {
	Call("glCopyTexSubImage2D", {GL_TEXTURE_2D, 0, 0, 0, 0, 0, static_cast<double>(w), static_cast<double>(h)});
}

void MV_Expected::Quad(float s0, float t0, float s1, float t1, float x0, float y0, float x1, float y1) {
	Call("glBegin", {GL_QUADS});
	Call("glTexCoord2f", {s0, t1});
	Call("glVertex2f", {x0, y0});
	Call("glTexCoord2f", {s0, t0});
	Call("glVertex2f", {x0, y1});
	Call("glTexCoord2f", {s1, t0});
	Call("glVertex2f", {x1, y1});
	Call("glTexCoord2f", {s1, t1});
	Call("glVertex2f", {x1, y0});
	Call("glEnd", {});
}

void MV_Expected::BlurTaps(const MV_Diamond &d, float intensity, float maxS, float maxT, int workW,
                           int workH, int screenH) {
	// single precision throughout, the step times the ratio first
	const float k = d.scale * intensity;
	const float stepS = 0.003125f * maxS;
	const float stepT = 0.004166667f * maxT;
	// With y growing downwards, screenH 480 and workH 128 give quads from y 352 to 480.
	const float top = static_cast<float>(screenH - workH);
	for (int i = 0; i < d.size; i++) {
		for (int j = 0; j < d.size; j++) {
			const float w = k * d.weights[i * d.size + j];
			if (w < 0.01f)
				continue;
			// The row shifts s and the column shifts t; the centre entry has no shift. Swapping
			// the two loops would change the order of the expected calls.
			const float ds = stepS * static_cast<float>(i - d.centre);
			const float dt = stepT * static_cast<float>(j - d.centre);
			Color(w, w, w, 1);
			Quad(ds, dt, maxS + ds, maxT + dt, 0, top, static_cast<float>(workW), static_cast<float>(screenH));
		}
	}
}

void MV_ExpectSameCalls(const std::vector<std::string> &expected, const std::vector<std::string> &got) {
	const size_t n = std::min(expected.size(), got.size());
	for (size_t i = 0; i < n; i++) {
		if (expected[i] != got[i]) {
			ADD_FAILURE() << "call " << i << ": expected " << expected[i] << ", got " << got[i]
			              << (i ? "\n  after " + got[i - 1] : std::string());
			return;
		}
	}
	// Reached only when the shorter sequence is a prefix of the longer. The message is evaluated
	// only on failure, when the sizes differ and exactly one side has an element n.
	EXPECT_EQ(expected.size(), got.size())
	    << "first " << (got.size() > n ? "extra call: " + got[n] : "missing call: " + expected[n]);
}

unsigned MV_BoundTexture(void) {
	GLint name = 0;
	qglGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
	return static_cast<unsigned>(name);
}
