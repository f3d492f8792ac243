// The configuration reader on any text. Whatever it accepts must survive a
// write and a second read unchanged.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/qcommon.h"
#include "support/mv_cvar_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static bool initialised = [] {
		// console output would slow every run down to the terminal's speed
		if (!freopen("/dev/null", "w", stdout))
			abort();
		Cvar_Init();
		Cmd_Init();
		return true;
	}();
	(void)initialised;

	std::string text(reinterpret_cast<const char *>(data), size);
	Com_ExecConfigText(text.c_str(), "fuzz.cfg");
	std::string first = MV_WrittenVariables();

	Cvar_Shutdown();
	Com_ExecConfigText(first.c_str(), "written.cfg");
	std::string second = MV_WrittenVariables();
	if (first != second) {
		fprintf(stderr, "round trip changed the configuration:\n%s\n----\n%s\n", first.c_str(),
		        second.c_str());
		abort();
	}
	Cvar_Shutdown();
	return 0;
}
