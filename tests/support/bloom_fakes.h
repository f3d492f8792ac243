// Stand-ins that let a test watch what the bloom asks of the engine: the
// variables it reads and the set and print it calls, in one event list.
#pragma once

#include <string>
#include <vector>

#include "engine/q_shared.h"

extern const char *const kBloomWarning;

// Only the fields the bloom reads.
struct FakeCvar {
	cvar_t cvar{};
	std::string text;
	void Set(const char *s);
};

extern FakeCvar fakeBloom, fakeSampleSize;
extern std::vector<std::string> events;

// "Cvar_Set NAME VALUE" (a set of r_bloom also reaches fakeBloom)
void Fake_Cvar_Set(const char *name, const char *value);
// "Com_Printf TEXT"
void Fake_Com_Printf(const char *fmt, ...) Q_PRINTF(1, 2);
