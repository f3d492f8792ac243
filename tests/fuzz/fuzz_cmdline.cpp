// The command line and the command buffer on any text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

	// The command line: the shell's words, split at NUL bytes.
	std::string words(reinterpret_cast<const char *>(data), size);
	std::vector<const char *> argv;
	for (size_t at = 0; at <= words.size();) {
		argv.push_back(words.c_str() + at);
		at += strlen(words.c_str() + at) + 1;
	}
	// The console's text: the same bytes with the NULs as line breaks.
	std::string text = words;
	for (char &c : text)
		if (!c)
			c = '\n';

	Cmd_TokenizeString(text.c_str());
	for (int i = 0; i < Cmd_Argc(); i++)
		if (strlen(Cmd_Argv(i)) > text.size())
			abort();
	(void)Cmd_Args();

	Com_ParseCommandLine(static_cast<int>(argv.size()), argv.data());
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
