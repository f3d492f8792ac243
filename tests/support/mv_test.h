// Shared helpers of the renderer's test programs: the renderer on a
// headless context and the engine behind its import table.
#pragma once

#include "renderer/tr_local.h"
#include "support/mv_engine_test.h"

// The engine's own services, as the renderer's tests hand them to it.
refimport_t MV_EngineImports(void);

// Starts (or restarts) the renderer on a headless context of the given size;
// the first start hands the renderer MV_EngineImports.
void MV_RendererStart(int width, int height);
void MV_RendererShutdown(void);

// Read-back of the frame buffer as RGBA bytes, bottom row first.
std::vector<unsigned char> MV_ReadPixels(int x, int y, int w, int h);

// Recorded GL and engine calls as "name(a, b, ...)" lines, for readable diffs:
// GL enums, masks and the engine's state words by name
// ("glClear(GL_COLOR_BUFFER_BIT|GL_DEPTH_BUFFER_BIT)",
// "GL_State(GLS_SRCBLEND_ONE|GLS_DSTBLEND_ZERO|GLS_DEPTHTEST_DISABLE)"),
// other arguments as numbers.
std::string MV_FormatCall(const qglCall_t &call);
std::string MV_StateName(unsigned long bits);
std::vector<std::string> MV_RecordedCalls(void);

// A view over the whole screen whose projection maps x 0..W and y 0..H
// straight onto it, so quads with whole-pixel corners cover an exact set of
// pixels.
void MV_PixelView(viewParms_t *vp);
// One small white triangle left pending in the tessellator.
void MV_PendTriangle(void);
