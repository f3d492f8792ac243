// Recorded calls printed with the names of their GL enums, bit masks and
// engine state bits, so a failing comparison reads at a glance. The state
// bits are named from their documented values here, not from the renderer's
// own macros, so a wrong value in the renderer prints a wrong name.
#include "support/mv_test.h"

#include <cstdio>
#include <cstring>

namespace {

// One value and its printed text. Lookup matches the value as a whole, Bits as a mask.
struct Name {
	unsigned value;
	const char *name;
};

// The # operator takes the argument unexpanded, so the text is the enum's name although the value
// beside it is expanded.
#define MV_NAME(e) {static_cast<unsigned>(e), #e}

// Values that are not 0 or 1 and name one thing in the calls we record.
const Name kEnums[] = {
    MV_NAME(GL_TEXTURE_2D),       MV_NAME(GL_BLEND),
    MV_NAME(GL_DEPTH_TEST),       MV_NAME(GL_CULL_FACE),
    MV_NAME(GL_ALPHA_TEST),       MV_NAME(GL_STENCIL_TEST),
    MV_NAME(GL_SCISSOR_TEST),     MV_NAME(GL_CLIP_PLANE0),
    MV_NAME(GL_POLYGON_OFFSET_FILL), MV_NAME(GL_FOG),
    MV_NAME(GL_TEXTURE0),         MV_NAME(GL_TEXTURE1),
    MV_NAME(GL_PROJECTION),       MV_NAME(GL_MODELVIEW),
    MV_NAME(GL_FRONT),            MV_NAME(GL_BACK),
    MV_NAME(GL_FRONT_AND_BACK),   MV_NAME(GL_FRONT_LEFT),
    MV_NAME(GL_FRONT_RIGHT),      MV_NAME(GL_BACK_LEFT),
    MV_NAME(GL_BACK_RIGHT),       MV_NAME(GL_LINE),
    MV_NAME(GL_FILL),             MV_NAME(GL_NEVER),
    MV_NAME(GL_LESS),             MV_NAME(GL_EQUAL),
    MV_NAME(GL_LEQUAL),           MV_NAME(GL_GREATER),
    MV_NAME(GL_NOTEQUAL),         MV_NAME(GL_GEQUAL),
    MV_NAME(GL_ALWAYS),           MV_NAME(GL_KEEP),
    MV_NAME(GL_REPLACE),          MV_NAME(GL_INCR),
    MV_NAME(GL_DECR),             MV_NAME(GL_PACK_ALIGNMENT),
    MV_NAME(GL_UNPACK_ALIGNMENT), MV_NAME(GL_RGB),
    MV_NAME(GL_RGBA),             MV_NAME(GL_RGB8),
    MV_NAME(GL_RGBA8),            MV_NAME(GL_UNSIGNED_BYTE),
    MV_NAME(GL_STENCIL_INDEX),    MV_NAME(GL_DEPTH_COMPONENT),
    MV_NAME(GL_TEXTURE_MIN_FILTER), MV_NAME(GL_TEXTURE_MAG_FILTER),
    MV_NAME(GL_TEXTURE_WRAP_S),   MV_NAME(GL_TEXTURE_WRAP_T),
    MV_NAME(GL_NEAREST),          MV_NAME(GL_LINEAR),
    MV_NAME(GL_CLAMP_TO_EDGE),    MV_NAME(GL_REPEAT),
    MV_NAME(GL_CLAMP),            MV_NAME(GL_TEXTURE_ENV),
    MV_NAME(GL_TEXTURE_ENV_MODE), MV_NAME(GL_MODULATE),
    MV_NAME(GL_DECAL),            MV_NAME(GL_VENDOR),
    MV_NAME(GL_RENDERER),         MV_NAME(GL_VERSION),
    MV_NAME(GL_EXTENSIONS),       MV_NAME(GL_MAX_TEXTURE_SIZE),
    MV_NAME(GL_TEXTURE_BINDING_2D), MV_NAME(GL_VIEWPORT),
    MV_NAME(GL_SCISSOR_BOX),      MV_NAME(GL_ACTIVE_TEXTURE),
    MV_NAME(GL_RED_BITS),         MV_NAME(GL_GREEN_BITS),
    MV_NAME(GL_BLUE_BITS),        MV_NAME(GL_ALPHA_BITS),
    MV_NAME(GL_DEPTH_BITS),       MV_NAME(GL_STENCIL_BITS),
};

// This table and the blend and boolean ones stay apart from kEnums because their values collide:
// GL_POINTS, GL_ZERO and GL_FALSE are all 0, GL_LINES, GL_ONE and GL_TRUE all 1. Only the
// argument's place in its call tells which name is right.
const Name kPrimitives[] = {
    MV_NAME(GL_POINTS),         MV_NAME(GL_LINES),     MV_NAME(GL_LINE_LOOP),
    MV_NAME(GL_LINE_STRIP),     MV_NAME(GL_TRIANGLES), MV_NAME(GL_TRIANGLE_STRIP),
    MV_NAME(GL_TRIANGLE_FAN),   MV_NAME(GL_QUADS),     MV_NAME(GL_QUAD_STRIP),
    MV_NAME(GL_POLYGON),
};

// GL_ZERO and GL_ONE share their values with primitives and booleans, so this table is consulted
// only for glBlendFunc arguments.
const Name kBlendFactors[] = {
    MV_NAME(GL_ZERO),          MV_NAME(GL_ONE),
    MV_NAME(GL_SRC_COLOR),     MV_NAME(GL_ONE_MINUS_SRC_COLOR),
    MV_NAME(GL_SRC_ALPHA),     MV_NAME(GL_ONE_MINUS_SRC_ALPHA),
    MV_NAME(GL_DST_ALPHA),     MV_NAME(GL_ONE_MINUS_DST_ALPHA),
    MV_NAME(GL_DST_COLOR),     MV_NAME(GL_ONE_MINUS_DST_COLOR),
    MV_NAME(GL_SRC_ALPHA_SATURATE),
};

const Name kClearBits[] = {
    MV_NAME(GL_COLOR_BUFFER_BIT), MV_NAME(GL_DEPTH_BUFFER_BIT),
    MV_NAME(GL_STENCIL_BUFFER_BIT),
};

const Name kBooleans[] = {MV_NAME(GL_FALSE), MV_NAME(GL_TRUE)};

#undef MV_NAME

// The engine's state word: source factor in the lowest four bits, destination
// factor in the next four (code 0: none), then single bits.
const struct {
	// Indexed by the four-bit code after shifting. One code can name different factors on the two
	// sides: 3 is DST_COLOR as source but SRC_COLOR as destination. Code 9 has a source name only,
	// and the unlisted codes 10 to 15 are null on both sides, so callers must test for null.
	const char *src, *dst;
} kBlendCodes[16] = {
    {nullptr, nullptr},
    {"GLS_SRCBLEND_ZERO", "GLS_DSTBLEND_ZERO"},
    {"GLS_SRCBLEND_ONE", "GLS_DSTBLEND_ONE"},
    {"GLS_SRCBLEND_DST_COLOR", "GLS_DSTBLEND_SRC_COLOR"},
    {"GLS_SRCBLEND_ONE_MINUS_DST_COLOR", "GLS_DSTBLEND_ONE_MINUS_SRC_COLOR"},
    {"GLS_SRCBLEND_SRC_ALPHA", "GLS_DSTBLEND_SRC_ALPHA"},
    {"GLS_SRCBLEND_ONE_MINUS_SRC_ALPHA", "GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA"},
    {"GLS_SRCBLEND_DST_ALPHA", "GLS_DSTBLEND_DST_ALPHA"},
    {"GLS_SRCBLEND_ONE_MINUS_DST_ALPHA", "GLS_DSTBLEND_ONE_MINUS_DST_ALPHA"},
    {"GLS_SRCBLEND_ALPHA_SATURATE", nullptr},
};
const Name kStateBits[] = {
    {0x00000100, "GLS_DEPTHMASK_TRUE"},    {0x00001000, "GLS_POLYMODE_LINE"},
    {0x00010000, "GLS_DEPTHTEST_DISABLE"}, {0x00020000, "GLS_DEPTHFUNC_EQUAL"},
    {0x10000000, "GLS_ATEST_GT_0"},        {0x20000000, "GLS_ATEST_LT_80"},
    {0x40000000, "GLS_ATEST_GE_80"},
};

// Chooses the table or format Argument uses; kNumber is the fallback for arguments without a rule.
enum ArgKind { kNumber, kEnum, kPrimitive, kBlend, kClear, kBoolean, kMask, kState };

// Finds how one argument of a call is printed. glReadPixels has rules for arguments 4 and 5 only,
// so its position and size stay plain numbers. A newly recorded call that takes enums needs a rule
// here, or they print as decimals.
ArgKind KindOf(const std::string &call, size_t arg) {
	struct Rule {
		const char *call;
		int arg; // -1: every argument
		ArgKind kind;
	};
	static const Rule rules[] = {
	    {"glActiveTexture", 0, kEnum},   {"glAlphaFunc", 0, kEnum},
	    {"glBegin", 0, kPrimitive},      {"glBindTexture", 0, kEnum},
	    {"glBlendFunc", -1, kBlend},     {"glClear", 0, kClear},
	    {"glColorMask", -1, kBoolean},   {"glCopyTexSubImage2D", 0, kEnum},
	    {"glCullFace", 0, kEnum},        {"glDepthFunc", 0, kEnum},
	    {"glDepthMask", 0, kBoolean},    {"glDisable", 0, kEnum},
	    {"glDrawBuffer", 0, kEnum},      {"glEnable", 0, kEnum},
	    {"glGetIntegerv", 0, kEnum},     {"glGetString", 0, kEnum},
	    {"glMatrixMode", 0, kEnum},      {"glPixelStorei", 0, kEnum},
	    {"glPolygonMode", -1, kEnum},    {"glReadBuffer", 0, kEnum},
	    {"glReadPixels", 4, kEnum},      {"glReadPixels", 5, kEnum},
	    {"glStencilFunc", 0, kEnum},     {"glStencilFunc", 2, kMask},
	    {"glStencilMask", 0, kMask},     {"glStencilOp", -1, kEnum},
	    {"glTexEnvf", -1, kEnum},        {"glTexImage2D", 0, kEnum},
	    {"glTexImage2D", 2, kEnum},      {"glTexImage2D", 6, kEnum},
	    {"glTexImage2D", 7, kEnum},      {"glTexParameteri", -1, kEnum},
	    {"GL_State", 0, kState},
	};
	// The first match wins. A negative arg is accepted before the cast to size_t, which would
	// otherwise turn -1 into a huge index that matches nothing.
	for (const Rule &r : rules)
		if (call == r.call && (r.arg < 0 || static_cast<size_t>(r.arg) == arg))
			return r.kind;
	return kNumber;
}

std::string Hex(unsigned v) {
	char buf[16];
	snprintf(buf, sizeof(buf), "0x%x", v);
	return buf;
}

// Exact match on the whole value. A value missing from the table comes back as hex, so it still
// shows in the line.
template <size_t N> std::string Lookup(const Name (&names)[N], unsigned v) {
	for (const Name &n : names)
		if (n.value == v)
			return n.name;
	return Hex(v);
}

// Adds the bar only when something is already there, so callers need not track the first part.
void Join(std::string *s, const std::string &part) { *s += (s->empty() ? "" : "|") + part; }

// Named bits joined by '|', what no name covers as one hex remainder.
template <size_t N> std::string Bits(const Name (&names)[N], unsigned v) {
	std::string s;
	// Each named bit is cleared once printed, leaving the unnamed ones in v. With kClearBits,
	// 0x4100 gives GL_COLOR_BUFFER_BIT|GL_DEPTH_BUFFER_BIT and 0x4001 gives
	// GL_COLOR_BUFFER_BIT|0x1.
	for (const Name &n : names)
		if (v & n.value) {
			Join(&s, n.name);
			v &= ~n.value;
		}
	// The empty test makes a zero mask print as 0x0 instead of nothing.
	if (v || s.empty())
		Join(&s, Hex(v));
	return s;
}

// Splits the word into the two blend codes and the single bits. For 0x10012 the source code is 2,
// the destination code 1 and the rest 0x10000, giving
// GLS_SRCBLEND_ONE|GLS_DSTBLEND_ZERO|GLS_DEPTHTEST_DISABLE.
std::string StateWord(unsigned v) {
	std::string s;
	const unsigned src = v & 0xf, dst = (v >> 4) & 0xf;
	if (src)
		Join(&s, kBlendCodes[src].src ? kBlendCodes[src].src : Hex(src));
	// An unnamed destination code is shifted back to where it stands in the word: code 10 prints
	// as 0xa0, while the same source code prints as 0xa.
	if (dst)
		Join(&s, kBlendCodes[dst].dst ? kBlendCodes[dst].dst : Hex(dst << 4));
	v &= ~0xffu;
	// With blend factors alone nothing more is added; a word of 0 reaches Bits and prints as 0x0.
	if (v || s.empty())
		Join(&s, Bits(kStateBits, v));
	return s;
}

std::string Number(double v) {
	char buf[64];
	// Nine significant digits are enough to tell any two different finite floats apart, so a
	// difference in the last bit of a float still shows. 0.1f prints as 0.100000001, while a whole
	// 640 prints as 640.
	snprintf(buf, sizeof(buf), "%.9g", v);
	return buf;
}

std::string Argument(const std::string &call, size_t i, double v) {
	const ArgKind kind = KindOf(call, i);
	// Negative, too large and fractional values cannot be enums or masks and print as numbers: 2.5
	// passed to glDepthFunc prints as 2.5. The range tests must precede the cast, because
	// converting an out-of-range double to unsigned is undefined.
	if (kind == kNumber || v < 0 || v > 4294967295.0 || v != static_cast<double>(static_cast<unsigned>(v)))
		return Number(v);
	const unsigned u = static_cast<unsigned>(v);
	switch (kind) {
	case kEnum:
		return Lookup(kEnums, u);
	case kPrimitive:
		return Lookup(kPrimitives, u);
	case kBlend:
		return Lookup(kBlendFactors, u);
	case kClear:
		return Bits(kClearBits, u);
	case kBoolean:
		return Lookup(kBooleans, u);
	case kMask:
		return Hex(u);
	case kState:
		return StateWord(u);
	// Not reached, as kNumber has returned above.
	case kNumber:
		break;
	}
	return Number(v);
}

} // namespace

// Argument positions count from 0, as in KindOf's rules. A glBegin with argument 7 becomes
// glBegin(GL_QUADS), and a call without arguments keeps its empty parentheses, as in glEnd().
std::string MV_FormatCall(const qglCall_t &call) {
	std::string s = call.name + "(";
	for (size_t i = 0; i < call.args.size(); i++)
		s += (i ? ", " : "") + Argument(call.name, i, call.args[i]);
	return s + ")";
}

// Gives the same text that a recorded GL_State call shows between its parentheses.
std::string MV_StateName(unsigned long bits) { return StateWord(static_cast<unsigned>(bits)); }
