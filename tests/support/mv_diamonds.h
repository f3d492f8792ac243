// The blur's three weight patterns with their centres and scales, written out
// here so that the taps a test expects never come from the blur's own tables.
// Entries row after row; each is the single-precision number nearest the
// tenth shown.
#pragma once

struct MV_Diamond {
	int size;
	int centre;
	float scale;
	float weights[64];
};

// clang-format off
inline const MV_Diamond mv_diamond4 = {4, 2, 0.8f, {
	0.3f, 0.4f, 0.4f, 0.3f,
	0.4f, 0.9f, 0.9f, 0.4f,
	0.4f, 0.9f, 0.9f, 0.4f,
	0.3f, 0.4f, 0.4f, 0.3f,
}};

inline const MV_Diamond mv_diamond6 = {6, 3, 0.5f, {
	0.0f, 0.0f, 0.1f, 0.1f, 0.0f, 0.0f,
	0.0f, 0.3f, 0.5f, 0.5f, 0.3f, 0.0f,
	0.1f, 0.5f, 0.9f, 0.9f, 0.5f, 0.1f,
	0.1f, 0.5f, 0.9f, 0.9f, 0.5f, 0.1f,
	0.0f, 0.3f, 0.5f, 0.5f, 0.3f, 0.0f,
	0.0f, 0.0f, 0.1f, 0.1f, 0.0f, 0.0f,
}};

inline const MV_Diamond mv_diamond8 = {8, 4, 0.3f, {
	0.0f, 0.0f, 0.0f, 0.1f, 0.1f, 0.0f, 0.0f, 0.0f,
	0.0f, 0.0f, 0.2f, 0.3f, 0.3f, 0.2f, 0.0f, 0.0f,
	0.0f, 0.2f, 0.4f, 0.6f, 0.6f, 0.4f, 0.2f, 0.0f,
	0.1f, 0.3f, 0.6f, 0.9f, 0.9f, 0.6f, 0.3f, 0.1f,
	0.1f, 0.3f, 0.6f, 0.9f, 0.9f, 0.6f, 0.3f, 0.1f,
	0.0f, 0.2f, 0.4f, 0.6f, 0.6f, 0.4f, 0.2f, 0.0f,
	0.0f, 0.0f, 0.2f, 0.3f, 0.3f, 0.2f, 0.0f, 0.0f,
	0.0f, 0.0f, 0.0f, 0.1f, 0.1f, 0.0f, 0.0f, 0.0f,
}};
// clang-format on
