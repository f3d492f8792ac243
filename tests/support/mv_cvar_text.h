// Everything Cvar_WriteVariables produces, as one text (header-only so the
// fuzz targets can use it without the test library).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/qcommon.h"

inline std::string MV_WrittenVariables(void) {
	char *buf = nullptr;
	size_t len = 0;
	FILE *f = open_memstream(&buf, &len);
	Cvar_WriteVariables(f);
	fclose(f);
	std::string s(buf, len);
	free(buf);
	return s;
}
