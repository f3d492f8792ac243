// The renderer's back end and start-up sequence: the places that carry the
// bloom hooks.
#pragma once

#include "../engine/render/tr_local.h"

void RB_RunRenderCommands(const void *data);
const void *RB_DrawSurfsCommand(const void *data);
const void *RB_SwapBuffers(const void *data);
void R_Init(void);
