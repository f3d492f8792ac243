/*
 * Turns the sets and prints of the bloom into text entries in one shared list, so a test can check
 * their order across both kinds of call.
 */
#include "support/bloom_fakes.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

const char *const kBloomWarning =
    "^3WARNING: 'R_InitBloomTextures' too high resolution for light bloom, effect disabled\n";

FakeCvar fakeBloom, fakeSampleSize;
std::vector<std::string> events;

void FakeCvar::Set(const char *s) {
	text = s;
	// Taken after the assignment, which may move the text's storage.
	cvar.string = text.data();
	cvar.integer = atoi(s);
	cvar.value = static_cast<float>(atof(s));
}

void Fake_Cvar_Set(const char *name, const char *value) {
	events.push_back(std::string("Cvar_Set ") + name + " " + value);
	if (!strcmp(name, "r_bloom"))
		fakeBloom.Set(value);
}

void Fake_Com_Printf(const char *fmt, ...) {
	char buf[1024];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(buf, sizeof(buf), fmt, ap);
	va_end(ap);
	events.push_back(std::string("Com_Printf ") + buf);
}
