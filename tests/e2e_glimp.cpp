// The OpenGL context as the executable meets it: no driver at all, and a
// window asked for where no display is.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/mv_engine_test.h"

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

// SDL held to X11 with no X server finds no display; the client draws headless.
TEST(Glimp, WindowWithoutDisplayFallsBackToHeadless) {
	const MV_CommandResult run = RunClient("env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11",
	                          "+set r_offscreen 0 +quit");
	EXPECT_EQ(run.status, 0) << run.output;
	EXPECT_NE(run.output.find("No display available, drawing headless\n"), std::string::npos)
	    << run.output;
	EXPECT_NE(run.output.find("MODE: 640 x 480 headless"), std::string::npos) << run.output;
	EXPECT_NE(run.output.find("----- finished R_Init -----"), std::string::npos);
}

} // namespace
