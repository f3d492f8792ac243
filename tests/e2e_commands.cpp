// The client's command line and scripts as a careless or hostile user writes
// them: every command runs, in order, each word reaching its command as the
// shell gave it; a script runs whole or is refused in one line, and nothing
// of this hangs the client or writes outside its home.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/mv_temp_home.h"
#include "support/mv_engine_test.h"

namespace fs = std::filesystem;

namespace {

typedef std::vector<std::string> Words;

// The client with its home at `in` (unless the words give one) and HOME at
// `outside`, at 320x240. The limit is short: a client that hangs is what
// several rows guard against, and none needs more than a few seconds.
MV_CommandResult RunClient(const fs::path &in, const fs::path &outside, const Words &words) {
	std::string cmd = "env HOME=" + MV_ShellQuote(outside.string()) + " " + MV_TimeLimit(60) +
	                  MV_ShellQuote(MV_CLIENT_PATH) + " +set r_mode -1 +set r_customwidth 320 " +
	                  "+set r_customheight 240";
	bool home = false;
	for (const std::string &w : words)
		home = home || w == "fs_homepath";
	if (!home)
		cmd += " +set fs_homepath " + MV_ShellQuote(in.string());
	for (const std::string &w : words)
		cmd += " " + MV_ShellQuote(w);
	return MV_RunCommand(cmd);
}

fs::path Shot(const fs::path &in, const std::string &name) {
	return in / "basemv" / "screenshots" / (name + ".tga");
}

struct Case {
	const char *name;
	std::function<void(const fs::path &in)> setUp; // may be empty
	std::function<Words(const fs::path &in)> words;
	std::vector<std::string> lines; // console lines, in this order
	std::function<void(const fs::path &in, const fs::path &outside, const std::string &out)> check;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class Commands : public MV_TempHome, public ::testing::WithParamInterface<Case> {};

TEST_P(Commands, EveryCommandRunsNothingHangsNothingLeavesTheHome) {
	const Case &c = GetParam();
	const fs::path &in = home;
	fs::create_directories(in / "basemv");
	std::ofstream(outside / "keep") << "the user's own file\n";
	if (c.setUp)
		c.setUp(in);
	const std::map<std::string, std::string> before = OutsideTheHome();

	const MV_CommandResult r = RunClient(in, outside, c.words(in));
	EXPECT_EQ(r.status, 0) << r.output.substr(0, 4000);
	size_t at = 0;
	for (const std::string &line : c.lines) {
		const size_t found = r.output.find(line + "\n", at);
		EXPECT_NE(found, std::string::npos) << "missing, or out of order: \"" << line << "\" in\n"
		                                    << r.output.substr(0, 4000);
		if (found != std::string::npos)
			at = found + line.size();
	}
	if (c.check)
		c.check(in, outside, r.output);
	EXPECT_EQ(OutsideTheHome(), before);
}

Words Echoes(int n) {
	Words w;
	for (int i = 1; i <= n; i++)
		w.insert(w.end(), {"+echo", "command " + std::to_string(i)});
	return w;
}

std::vector<std::string> EchoLines(int n) {
	std::vector<std::string> lines;
	for (int i = 1; i <= n; i++)
		lines.push_back("command " + std::to_string(i));
	return lines;
}

const Case kCommandLine[] = {
    // "//" starts a comment in a script, not in a word of the command line
    {"home_beginning_with_two_slashes", nullptr,
     [](const fs::path &in) {
	     return Words{"+set", "fs_homepath", "/" + in.string(), "+set", "r_bloom_darken", "6",
	                  "+quit"};
     },
     {},
     [](const fs::path &in, const fs::path &outside, const std::string &) {
	     EXPECT_NE(MV_ReadFile(in / "basemv" / "q3config.cfg").find("seta r_bloom_darken \"6\"\n"),
	               std::string::npos);
	     EXPECT_FALSE(fs::exists(outside / ".morvanta"));
     }},
    {"forty_commands_the_last_of_them_quit", nullptr,
     [](const fs::path &) {
	     Words w = Echoes(40);
	     w.push_back("+quit");
	     return w;
     },
     EchoLines(40), nullptr},
    // the set before the wait draws the first frame, the one after it the second
    {"set_takes_effect_in_its_place", nullptr,
     [](const fs::path &) {
	     return Words{"+set", "r_bloom", "0", "+screenshot", "a", "+wait", "+set", "r_bloom", "1",
	                  "+screenshot", "b", "+quit"};
     },
     {},
     [](const fs::path &in, const fs::path &outside, const std::string &) {
	     // the same frames drawn with one setting for the whole run
	     ASSERT_EQ(RunClient(in, outside, {"+set", "r_bloom", "0", "+screenshot", "plain", "+quit"})
	                   .status,
	               0);
	     ASSERT_EQ(RunClient(in, outside,
	                         {"+set", "r_bloom", "1", "+wait", "+screenshot", "glowing", "+quit"})
	                   .status,
	               0);
	     const std::string a = MV_ReadFile(Shot(in, "a")), b = MV_ReadFile(Shot(in, "b"));
	     ASSERT_EQ(a.size(), 18u + 320u * 240u * 3u);
	     EXPECT_TRUE(a == MV_ReadFile(Shot(in, "plain"))) << "a is not the plain frame";
	     EXPECT_TRUE(b == MV_ReadFile(Shot(in, "glowing"))) << "b is not the glowing frame";
	     EXPECT_FALSE(MV_ReadFile(Shot(in, "plain")) == MV_ReadFile(Shot(in, "glowing")));
     }},
    {"unbalanced_quote_in_a_word", nullptr,
     [](const fs::path &) { return Words{"+echo", "say \"hi", "+screenshot", "after", "+quit"}; },
     {"say \"hi"},
     [](const fs::path &in, const fs::path &, const std::string &) {
	     EXPECT_TRUE(fs::is_regular_file(Shot(in, "after")));
     }},
    // a ';' in a word is no second command: this quit would end the run
    // before the screenshot two frames later
    {"semicolon_in_a_word", nullptr,
     [](const fs::path &) {
	     return Words{"+echo", "a;quit", "+wait", "2", "+screenshot", "after", "+quit"};
     },
     {"a;quit"},
     [](const fs::path &in, const fs::path &, const std::string &) {
	     EXPECT_TRUE(fs::is_regular_file(Shot(in, "after")));
     }},
};

const Case kScripts[] = {
    // the quit at its end is what ends the run
    {"script_over_sixty_four_kilobytes",
     [](const fs::path &in) {
	     std::ofstream f(in / "basemv" / "big.cfg");
	     for (int i = 0; i < 5000; i++)
		     f << "set r_bloom_darken " << i % 4 << "\n";
	     f << "set r_bloom_darken 5\nquit\n";
     },
     [](const fs::path &) { return Words{"+exec", "big"}; },
     {"execing big.cfg"},
     [](const fs::path &in, const fs::path &, const std::string &) {
	     EXPECT_GT(fs::file_size(in / "basemv" / "big.cfg"), 65536u);
	     EXPECT_NE(MV_ReadFile(in / "basemv" / "q3config.cfg").find("seta r_bloom_darken \"5\"\n"),
	               std::string::npos);
     }},
    {"script_that_execs_itself_twice",
     [](const fs::path &in) { std::ofstream(in / "basemv" / "self.cfg") << "exec self\nexec self\n"; },
     [](const fs::path &) { return Words{"+exec", "self", "+echo", "after", "+quit"}; },
     {"exec: refused \"self\": scripts nested more than 16 deep, the scripts that led to it are "
      "stopped",
      "after"},
     [](const fs::path &, const fs::path &, const std::string &out) {
	     EXPECT_EQ(MV_CountOf(out, "execing self.cfg\n"), 16u);
	     EXPECT_EQ(MV_CountOf(out, "refused"), 1u);
	     EXPECT_LT(out.size(), 16384u);
     }},
    {"fifo_in_place_of_a_script",
     [](const fs::path &in) { ASSERT_EQ(mkfifo((in / "basemv" / "fifo.cfg").c_str(), 0644), 0); },
     [](const fs::path &) { return Words{"+exec", "fifo", "+echo", "after", "+quit"}; },
     {"couldn't exec fifo.cfg: not a regular file", "after"}, nullptr},
};

std::string RowName(const ::testing::TestParamInfo<Case> &row) { return row.param.name; }

INSTANTIATE_TEST_SUITE_P(CommandLine, Commands, ::testing::ValuesIn(kCommandLine), RowName);
INSTANTIATE_TEST_SUITE_P(Scripts, Commands, ::testing::ValuesIn(kScripts), RowName);

} // namespace
