// A first start in an empty home folder: the renderer's start-up lines in
// order, and a configuration holding the bloom settings at their defaults.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/mv_temp_home.h"
#include "support/mv_engine_test.h"

namespace fs = std::filesystem;

class Startup : public MV_TempHome {};

// A single run of the client serves both halves: its output is searched first, then the
// configuration file under the same home folder.
TEST_F(Startup, EmptyHomeGivesTheStartLinesAndTheDefaultBloomSettings) {
	const MV_CommandResult r = MV_RunCommand(MV_TimeLimit(120) + MV_ShellQuote(MV_CLIENT_PATH) +
	                                         " +set fs_homepath " + MV_ShellQuote(home.string()) +
	                                         " +quit");
	EXPECT_EQ(r.status, 0) << r.output;

	const size_t banner = r.output.find("Linux Morvanta Full Executable  [");
	const size_t begin = r.output.find("----- R_Init -----\n");
	const size_t shaders = r.output.find("Initializing Shaders\n");
	const size_t end = r.output.find("----- finished R_Init -----\n");
	// find gives npos, the largest size_t, for a missing line. With end known to be found, the
	// chain begin < shaders < end also fails if either of the other two is absent, so they need no
	// check of their own.
	ASSERT_NE(banner, std::string::npos) << r.output;
	ASSERT_NE(end, std::string::npos) << r.output;
	EXPECT_LT(banner, begin);
	EXPECT_LT(begin, shaders);
	EXPECT_LT(shaders, end);
	EXPECT_EQ(r.output.find("glGetError() = 0x"), std::string::npos) << r.output;
	EXPECT_NE(r.output.find("morvanta 1.35"), std::string::npos);

	std::ifstream f(home / "basemv" / "q3config.cfg");
	// The extra parentheses keep this from being parsed as a function declaration. A missing file
	// reads as empty text, so every line below is then reported.
	const std::string cfg((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
	// The closing quote and line break pin the whole value: "8" does not match "80".
	for (const char *line :
	     {"seta r_bloom \"0\"\n", "seta r_bloom_alpha \"0.3\"\n", "seta r_bloom_diamond_size \"8\"\n",
	      "seta r_bloom_intensity \"1.3\"\n", "seta r_bloom_darken \"4\"\n",
	      "seta r_bloom_sample_size \"128\"\n", "seta r_bloom_fast_sample \"0\"\n"})
		EXPECT_NE(cfg.find(line), std::string::npos) << line << cfg;
}
