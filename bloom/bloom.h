// The bloom post-process, as the renderer sees it.
#pragma once

void R_BloomRegister(void);
void R_BloomPass(void);
void R_BloomReset(void);
