// The OpenGL context as the executable meets it: no driver at all, and a
// window asked for where no display is.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/mv_temp_home.h"
#include "support/mv_engine_test.h"

namespace fs = std::filesystem;

namespace {

MV_CommandResult RunClient(const std::string &env, const std::string &args) {
	char tmpl[] = "/tmp/mvglimp.XXXXXX";
	const char *home = mkdtemp(tmpl);
	if (!home)
		return {};
	const MV_CommandResult run = MV_RunCommand(env + " " + MV_TimeLimit(120) + MV_ShellQuote(MV_CLIENT_PATH) +
	                                           " +set fs_homepath " + MV_ShellQuote(home) + " " + args);
	std::error_code ec;
	std::filesystem::remove_all(home, ec);
	return run;
}

// GLVND with no EGL vendor: no display can be had, so no context.
TEST(Glimp, NoContextIsAFatalErrorWithAMessageNotACrash) {
	const MV_CommandResult run = RunClient("__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent/vendor.json", "+quit");
	EXPECT_EQ(run.status, 1) << run.output;
	EXPECT_NE(run.output.find("GLimp_Init: could not create an OpenGL context"), std::string::npos)
	    << run.output;
	EXPECT_EQ(run.output.find("----- finished R_Init -----"), std::string::npos);
}

// A window asked for where nobody would see one: SDL either finds no
// display or falls back to a driver that shows nothing. Either way the client
// says so in one line and draws headless.
struct NoDisplayCase {
	const char *name;
	const char *sdlDriver; // SDL_VIDEODRIVER, or nullptr for SDL's own choice
};

void PrintTo(const NoDisplayCase &c, std::ostream *os) { *os << c.name; }

class NoDisplay : public MV_TempHome, public ::testing::WithParamInterface<NoDisplayCase> {};

TEST_P(NoDisplay, SaysSoInOneLineAndDrawsHeadless) {
	const NoDisplayCase &c = GetParam();
	const auto outsideBefore = OutsideTheHome();
	std::string env = "env -u DISPLAY -u WAYLAND_DISPLAY HOME=" + MV_ShellQuote(outside.string());
	if (c.sdlDriver)
		env += std::string(" SDL_VIDEODRIVER=") + c.sdlDriver;
	const MV_CommandResult run =
	    MV_RunCommand(env + " " + MV_TimeLimit(120) + MV_ShellQuote(MV_CLIENT_PATH) +
	                  " +set fs_homepath " + MV_ShellQuote(home.string()) +
	                  " +set r_offscreen 0 +screenshot s +quit");
	EXPECT_EQ(run.status, 0) << run.output;
	// of all the lines about SDL, the display or the fallback, just the one
	std::vector<std::string> said;
	std::istringstream lines(run.output);
	for (std::string line; std::getline(lines, line);)
		if (line.find("SDL") != std::string::npos || line.find("isplay") != std::string::npos ||
		    line.find("headless") != std::string::npos)
			said.push_back(line);
	ASSERT_EQ(said.size(), 2u) << run.output;
	EXPECT_EQ(said[0].rfind("No display available (", 0), 0u) << said[0];
	EXPECT_TRUE(said[0].ends_with("), drawing headless")) << said[0];
	EXPECT_EQ(said[1], "MODE: 640 x 480 headless");
	EXPECT_TRUE(fs::is_regular_file(home / "basemv" / "screenshots" / "s.tga")) << run.output;
	EXPECT_EQ(OutsideTheHome(), outsideBefore);
}

const NoDisplayCase kNoDisplayCases[] = {
    {"sdl_chooses", nullptr},
    {"x11_without_a_server", "x11"},
    {"offscreen_driver", "offscreen"},
    {"dummy_driver", "dummy"},
};

INSTANTIATE_TEST_SUITE_P(Cases, NoDisplay, ::testing::ValuesIn(kNoDisplayCases),
                         [](const ::testing::TestParamInfo<NoDisplayCase> &row) {
	                         return std::string(row.param.name);
                         });

} // namespace
