// A real window on a display of 1024 by 768 (Xvfb): full screen gives the
// renderer the window's size, not the one r_mode asked for, so the console's
// MODE line, the frame and its screenshot all cover the whole window.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/mv_engine_test.h"
#include "support/mv_temp_home.h"

extern char **environ;

namespace {

const int kDisplayWidth = 1024;
const int kDisplayHeight = 768;

// One X server for the program; -displayfd lets it pick a free display, so
// test programs running side by side do not meet.
class XDisplay : public ::testing::Environment {
public:
	static std::string name;

	void SetUp() override {
		int fds[2];
		ASSERT_EQ(pipe(fds), 0);
		const std::string fd = std::to_string(fds[1]);
		const std::string screen = std::to_string(kDisplayWidth) + "x" + std::to_string(kDisplayHeight) + "x24";
		const char *argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
		                      "-nolisten", "tcp", nullptr};
		ASSERT_EQ(posix_spawnp(&pid, "Xvfb", nullptr, nullptr, const_cast<char **>(argv), environ), 0)
		    << "Xvfb is needed (scripts/setup.sh installs it)";
		close(fds[1]);
		char buf[32] = {};
		FILE *f = fdopen(fds[0], "r");
		ASSERT_NE(f, nullptr);
		const bool read = fgets(buf, sizeof(buf), f) != nullptr;
		fclose(f);
		ASSERT_TRUE(read) << "Xvfb did not start";
		name = ":" + std::to_string(atoi(buf));
	}
	void TearDown() override {
		if (pid > 0) {
			kill(pid, SIGTERM);
			waitpid(pid, nullptr, 0);
		}
	}

private:
	pid_t pid = -1;
};
std::string XDisplay::name;

struct Case {
	const char *name;
	const char *args;
	std::vector<std::string> modes; // the MODE lines, in order
	int width, height;
};

// The console's MODE lines, one per start of the renderer.
std::vector<std::string> ModeLines(const std::string &output) {
	std::vector<std::string> modes;
	std::istringstream in(output);
	for (std::string line; std::getline(in, line);)
		if (line.rfind("MODE: ", 0) == 0)
			modes.push_back(line);
	return modes;
}

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class FullScreen : public MV_TempHome, public ::testing::WithParamInterface<Case> {};

TEST_P(FullScreen, ModeLineFrameAndScreenshotHaveTheWindowsSize) {
	const Case &c = GetParam();
	// a +set on the command line already holds at the start: a switch made
	// later comes from a script
	std::filesystem::create_directories(home / "basemv");
	std::ofstream(home / "basemv" / "fullscreen_on.cfg") << "set r_fullscreen 1\n";
	const MV_CommandResult run = MV_RunCommand(
	    "env DISPLAY=" + XDisplay::name + " SDL_VIDEODRIVER=x11 " + MV_TimeLimit(120) +
	    MV_ShellQuote(MV_CLIENT_PATH) + " +set fs_homepath " + MV_ShellQuote(home.string()) +
	    " +set r_offscreen 0 +set r_mode 3 +set r_bloom 1 " + c.args + " +screenshot shot +quit");
	ASSERT_EQ(run.status, 0) << run.output;
	EXPECT_EQ(ModeLines(run.output), c.modes) << run.output;

	MV_Tga shot;
	ASSERT_TRUE(MV_ReadTga(home / "basemv" / "screenshots" / "shot.tga", &shot)) << run.output;
	ASSERT_EQ(shot.width, c.width) << run.output;
	ASSERT_EQ(shot.height, c.height);
	// The status bar spans the bottom of the overlay's 640x480 screen, scaled
	// to the whole window: the same colour in the bottom row's first and last
	// pixel. A frame drawn for a smaller screen leaves the last one outside.
	for (int ch = 0; ch < 3; ch++)
		EXPECT_EQ(shot.at(0, 0, ch), shot.at(c.width - 1, 0, ch)) << "channel " << ch;
	// the room's walls reach the top-right corner: not the black of an
	// undrawn part of the window
	const int top = c.height - 1, right = c.width - 1;
	EXPECT_GT(shot.at(right, top, 0) + shot.at(right, top, 1) + shot.at(right, top, 2), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Window, FullScreen,
    ::testing::Values(Case{"FullScreenAtStart", "+set r_fullscreen 1", {"MODE: 1024 x 768 fullscreen"},
                           kDisplayWidth, kDisplayHeight},
                      // the switch changes the size, so it goes through vid_restart
                      Case{"FullScreenSwitchedOn", "+set r_fullscreen 0 +wait 2 +exec fullscreen_on +wait 3",
                           {"MODE: 640 x 480 window", "MODE: 1024 x 768 fullscreen"}, kDisplayWidth,
                           kDisplayHeight},
                      Case{"Windowed", "+set r_fullscreen 0", {"MODE: 640 x 480 window"}, 640, 480}),
    [](const ::testing::TestParamInfo<Case> &param) { return std::string(param.param.name); });

} // namespace

int main(int argc, char **argv) {
	::testing::InitGoogleTest(&argc, argv);
	::testing::AddGlobalTestEnvironment(new XDisplay);
	return RUN_ALL_TESTS();
}
