// Shared helpers of the test programs that need no renderer: the engine
// core, its console and error exit, files and commands run by the shell.
#pragma once

#include <csetjmp>
#include <map>
#include <string>
#include <vector>

#include "engine/qcommon.h"
#include "engine/qgl.h"

// A temporary home folder, removed at exit; fs_homepath points at it.
const char *MV_TestHome(void);

// Brings up the engine layer without a window: console variables, commands,
// hunk and fs_homepath in a temporary folder.
void MV_EngineInit(void);

// Console capture: everything printed from now on.
void MV_CaptureConsole(void);
std::string MV_CapturedConsole(void);

// Fatal errors: inside MV_EXPECT_FATAL the engine's error exit returns here
// instead of ending the process; the message is kept.
extern std::jmp_buf mv_fatalJump;
extern std::string mv_fatalMessage;
void MV_TrapFatal(bool on);
#define MV_CATCH_FATAL(stmt)                                                                   \
	([&]() -> bool {                                                                             \
		MV_TrapFatal(true);                                                                        \
		if (setjmp(mv_fatalJump) == 0) {                                                           \
			stmt;                                                                                    \
			MV_TrapFatal(false);                                                                     \
			return false;                                                                            \
		}                                                                                          \
		MV_TrapFatal(false);                                                                       \
		return true;                                                                               \
	}())

// Shell commands for the end-to-end tests: a word quoted for sh, and a
// command run with its standard output and error captured. status is the
// exit status, -1 when the command did not exit normally.
std::string MV_ShellQuote(const std::string &s);
struct MV_CommandResult {
	int status = -1;
	std::string output;
};
MV_CommandResult MV_RunCommand(const std::string &cmd);
// The "timeout" prefix of a client run: SIGTERM at the limit, which the
// client answers by quitting at the end of its frame, and SIGKILL a grace
// period later, so that a client stuck inside a frame still ends.
std::string MV_TimeLimit(int seconds);

// A whole file as bytes ("" when it cannot be read).
std::string MV_ReadFile(const std::string &path);

// A screenshot as the client writes it: an uncompressed 24-bit TGA, rows
// bottom-up. MV_ReadTga is false unless the file is one, whole.
struct MV_Tga {
	int width = 0, height = 0;
	std::vector<unsigned char> bgr; // bottom row first
	unsigned char at(int x, int yFromBottom, int c) const {
		return bgr[(static_cast<size_t>(yFromBottom) * width + x) * 3 + c];
	}
};
bool MV_ReadTga(const std::string &path, MV_Tga *out);
// Every entry under dir (not following links), by its path: its kind, mode
// bits, and a link's target or a file's size and content hash. An entry at
// skip (and below it) is left out; a link at skip is listed itself.
std::map<std::string, std::string> MV_TreeListing(const std::string &dir,
                                                  const std::string &skip = "");
// How often what occurs in text.
size_t MV_CountOf(const std::string &text, const std::string &what);
