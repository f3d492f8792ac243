// The command line and the command buffer on any text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/qcommon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static bool initialised = [] {
		if (!freopen("/dev/null", "w", stdout))
			abort();
		// "exec" reads scripts under the home folder: none, so no run depends
		// on what lies in the home of whoever fuzzes
		setenv("HOME", "/nonexistent/mv-fuzz-home", 1);
		Cvar_Init();
		Cmd_Init();
		return true;
	}();
	(void)initialised;

	std::string text(reinterpret_cast<const char *>(data), size);

	Cmd_TokenizeString(text.c_str());
	for (int i = 0; i < Cmd_Argc(); i++)
		if (strlen(Cmd_Argv(i)) > text.size())
			abort();
	(void)Cmd_Args();

	Com_ParseCommandLine(text.c_str());
	Com_StartupVariable(nullptr);
	Com_AddStartupCommands();
	// a few frames, as the client would run them; waits may stop it early
	for (int frame = 0; frame < 4; frame++)
		Cbuf_Execute();

	Cbuf_AddText(text.c_str());
	Cbuf_Execute();

	Cbuf_Clear();
	Cvar_Shutdown();
	return 0;
}
