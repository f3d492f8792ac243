// The call sequence a test expects, built line by line in the recorder's own
// format, and the comparison of whole sequences.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "renderer/tr_local.h"
#include "support/mv_diamonds.h"

struct MV_Expected {
	std::vector<std::string> lines;
	// what GL has bound, so that a bind shows as glBindTexture only when it
	// changes the binding
	unsigned bound = 0;

	void Call(const char *name, std::initializer_list<double> args);
	void Color(float r, float g, float b, float a);
	void Bind(const image_t *image);
	// A GL_State note and the GL calls it must make from the state in force,
	// which the test writes out for that change.
	void State(unsigned long bits, std::initializer_list<const char *> glCalls);
	void Copy(int w, int h);
	// One textured quad over (x0, y0) top-left to (x1, y1) bottom-right,
	// corners top-left, bottom-left, bottom-right, top-right; the top corners
	// take t1, the bottom ones t0.
	void Quad(float s0, float t0, float s1, float t1, float x0, float y0, float x1, float y1);
	// The blur's taps over a work area of workW by workH pixels at the bottom
	// of a screen screenH high: for every entry of the pattern whose weight
	// scale * intensity * entry reaches 0.01, its colour and its shifted quad.
	void BlurTaps(const MV_Diamond &d, float intensity, float maxS, float maxT, int workW, int workH,
	              int screenH);
};

// Every line equal, in order; a failure names the first difference.
void MV_ExpectSameCalls(const std::vector<std::string> &expected, const std::vector<std::string> &got);

// The texture bound to GL_TEXTURE_2D on the current unit, asked of GL.
unsigned MV_BoundTexture(void);
