// Runs the morvanta executable in a temporary home folder and reads what it
// leaves behind: console output, screenshots and the configuration.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/mv_temp_home.h"
#include "support/mv_engine_test.h"

namespace fs = std::filesystem;

namespace {

// Marks the pixels whose brightest channel reaches the threshold and answers,
// through a summed-area table, whether any lies within a square of radius r.
struct BrightMap {
	int w = 0, h = 0;
	std::vector<int> sum; // (w + 1) x (h + 1)

	BrightMap(const MV_Tga &img, int threshold) : w(img.width), h(img.height), sum((w + 1) * (h + 1)) {
		for (int y = 0; y < h; y++)
			for (int x = 0; x < w; x++) {
				const int m = std::max({img.at(x, y, 0), img.at(x, y, 1), img.at(x, y, 2)});
				sum[(y + 1) * (w + 1) + x + 1] = (m >= threshold) + sum[y * (w + 1) + x + 1] +
				                                 sum[(y + 1) * (w + 1) + x] - sum[y * (w + 1) + x];
			}
	}
	int Within(int x, int y, int r) const {
		const int x0 = std::max(0, x - r), x1 = std::min(w, x + r + 1);
		const int y0 = std::max(0, y - r), y1 = std::min(h, y + r + 1);
		return sum[y1 * (w + 1) + x1] - sum[y0 * (w + 1) + x1] - sum[y1 * (w + 1) + x0] +
		       sum[y0 * (w + 1) + x0];
	}
};

class ClientRun : public MV_TempHome {
protected:
	fs::path Shot(const std::string &name) const { return home / "basemv" / "screenshots" / name; }

	// The client at 640x480 in the test's home folder; the time limit only
	// keeps a client that never quits from hanging the suite.
	MV_CommandResult Run(const std::string &args, const std::string &prefix = "") const {
		return MV_RunCommand(prefix + MV_TimeLimit(120) + MV_ShellQuote(MV_CLIENT_PATH) +
		                     " +set fs_homepath " + MV_ShellQuote(home.string()) +
		                     " +set r_mode -1 +set r_customwidth 640 +set r_customheight 480 " +
		                     args);
	}

	// One run that must succeed and leave the named screenshot.
	MV_Tga Picture(const std::string &args, const std::string &shot) {
		const MV_CommandResult r = Run(args + " +screenshot " + shot + " +quit");
		EXPECT_EQ(r.status, 0) << r.output;
		EXPECT_NE(r.output.find("Wrote " + Shot(shot + ".tga").string()), std::string::npos)
		    << r.output;
		MV_Tga img;
		EXPECT_TRUE(MV_ReadTga(Shot(shot + ".tga"), &img)) << shot;
		return img;
	}
};

TEST_F(ClientRun, BloomBrightensAroundTheLightsAndNowhereElse) {
	const MV_Tga off = Picture("+set cg_draw2D 0 +set r_bloom 0", "off");
	const MV_Tga on = Picture("+set cg_draw2D 0 +set r_bloom 1", "on");
	ASSERT_EQ(off.width, 640);
	ASSERT_EQ(off.height, 480);
	ASSERT_EQ(on.width, off.width);
	ASSERT_EQ(on.height, off.height);

	// the lamps are the only near-white or saturated pixels of the room
	const BrightMap lamps(off, 240);
	// Darkening leaves c^5 of each channel, rounded to 8 bits after every
	// multiply: a channel below about 80 (56 of the walls, say: 12, 3, 1, 0)
	// ends at 0 and adds nothing. 72 keeps a margin below that.
	const BrightMap glowing(off, 72);
	ASSERT_GT(lamps.Within(320, 240, 320), 100) << "the scene shows no lamps";

	long nearCount = 0, nearGain = 0, farCount = 0, farDiffer = 0, darker = 0;
	for (int y = 0; y < off.height; y++) {
		for (int x = 0; x < off.width; x++) {
			int gain = 0;
			for (int c = 0; c < 3; c++) {
				const int d = on.at(x, y, c) - off.at(x, y, c);
				gain += d;
				// the pass only adds: the work area is put back texel for texel
				// and the glow is added with no other change
				darker += d < 0;
			}
			if (!lamps.Within(x, y, 0) && lamps.Within(x, y, 6)) {
				nearCount++;
				nearGain += gain;
			}
			// the glow's reach: the reduction's and the enlargement's filters
			// take a texel each way and the blur 1.6 texels more, at 5 screen
			// pixels a texel (128 across 640): about 18 pixels, 32 with margin
			if (!glowing.Within(x, y, 32)) {
				farCount++;
				farDiffer += gain != 0;
			}
		}
	}
	ASSERT_GT(nearCount, 100);
	ASSERT_GT(farCount, 10000) << "the room has no area far from its lights";
	// a plain glow: ten 8-bit steps per channel on average, where rounding
	// alone would never reach one
	EXPECT_GT(static_cast<double>(nearGain) / nearCount, 30.0);
	EXPECT_EQ(farDiffer, 0) << "of " << farCount << " pixels far from the lights";
	EXPECT_EQ(darker, 0);
}

TEST_F(ClientRun, OverlayLiesOverTheGlowUnchanged) {
	const MV_Tga off = Picture("+set cg_draw2D 1 +set r_bloom 0", "off");
	const MV_Tga on = Picture("+set cg_draw2D 1 +set r_bloom 1", "on");
	const MV_Tga bare = Picture("+set cg_draw2D 0 +set r_bloom 0", "bare");
	ASSERT_EQ(on.bgr.size(), off.bgr.size());
	ASSERT_EQ(bare.bgr.size(), off.bgr.size());

	// the status bar covers the bottom 40 of 480 rows and is opaque
	const int barRows = 480 - 440;
	long barDiffer = 0, barDrawn = 0, sceneDiffer = 0;
	for (int y = 0; y < off.height; y++)
		for (int x = 0; x < off.width; x++)
			for (int c = 0; c < 3; c++) {
				const bool differs = on.at(x, y, c) != off.at(x, y, c);
				if (y < barRows) {
					barDiffer += differs;
					barDrawn += off.at(x, y, c) != bare.at(x, y, c);
				} else {
					sceneDiffer += differs;
				}
			}
	EXPECT_GT(barDrawn, 0) << "cg_draw2D 1 drew no status bar";
	EXPECT_GT(sceneDiffer, 0) << "bloom did not run under the overlay";
	EXPECT_EQ(barDiffer, 0);
}

TEST_F(ClientRun, TooSmallTextureLimitSwitchesBloomOffOnceAndStillDraws) {
	const std::string limit = "+set cg_draw2D 0 +set r_maxtexturesize 256 ";
	const MV_CommandResult r =
	    Run(limit + "+set r_bloom 1 +screenshot limited +wait +screenshot second +quit");
	ASSERT_EQ(r.status, 0) << r.output;
	EXPECT_EQ(MV_CountOf(r.output, "^3WARNING: 'R_InitBloomTextures' too high resolution for light "
	                          "bloom, effect disabled\n"),
	          1u)
	    << r.output;
	const std::string config = MV_ReadFile(home / "basemv" / "q3config.cfg");
	EXPECT_NE(config.find("seta r_bloom \"0\""), std::string::npos) << config;

	MV_Tga limited, plain;
	ASSERT_TRUE(MV_ReadTga(Shot("limited.tga"), &limited));
	plain = Picture(limit + "+set r_bloom 0", "plain");
	EXPECT_TRUE(limited.bgr == plain.bgr) << "the frame with bloom switched off differs";
}

TEST_F(ClientRun, SameCommandLineGivesTheSamePicture) {
	const std::string args = "+set r_bloom 1 +wait 3 +screenshot same +quit";
	ASSERT_EQ(Run(args).status, 0);
	const std::string first = MV_ReadFile(Shot("same.tga"));
	fs::remove(Shot("same.tga"));
	ASSERT_EQ(Run(args).status, 0);
	const std::string second = MV_ReadFile(Shot("same.tga"));
	ASSERT_EQ(first.size(), 18u + 640u * 480u * 3u);
	EXPECT_TRUE(first == second);
}

TEST_F(ClientRun, ScreenshotNamesWithoutANameTakeTheNextFreeNumber) {
	fs::create_directories(Shot(""));
	std::ofstream(Shot("shot0000.tga")) << "taken";
	const MV_CommandResult r = Run("+screenshot +wait +screenshot +wait +screenshot named.tga +quit");
	ASSERT_EQ(r.status, 0) << r.output;
	MV_Tga img;
	EXPECT_EQ(MV_ReadFile(Shot("shot0000.tga")), "taken");
	EXPECT_TRUE(MV_ReadTga(Shot("shot0001.tga"), &img)) << r.output;
	EXPECT_TRUE(MV_ReadTga(Shot("shot0002.tga"), &img)) << r.output;
	EXPECT_TRUE(MV_ReadTga(Shot("named.tga"), &img)) << r.output;
	EXPECT_FALSE(fs::exists(Shot("named.tga.tga")));
}

TEST_F(ClientRun, BadInputIsReportedAndTheClientGoesOn) {
	// a name too long for a path of the base folder must not lose its tail
	const std::string longName(60, 'n');
	const MV_CommandResult r = Run("+frobnicate +screenshot ../escape +screenshot sub/x "
	                        "+screenshot ..\\\\up +set r_bloom +screenshot " + longName +
	                        " +screenshot good +quit");
	EXPECT_EQ(r.status, 0) << r.output;
	EXPECT_NE(r.output.find("frobnicate"), std::string::npos) << r.output;
	EXPECT_EQ(MV_CountOf(r.output, "screenshot: refused"), 4u) << r.output;
	EXPECT_NE(r.output.find("the name is too long"), std::string::npos) << r.output;
	EXPECT_NE(r.output.find("Wrote " + Shot("good.tga").string()), std::string::npos) << r.output;

	// nothing but the good picture anywhere under the home folder
	std::vector<std::string> tgas;
	for (const auto &e : fs::recursive_directory_iterator(home))
		if (e.path().extension() == ".tga")
			tgas.push_back(fs::relative(e.path(), home).string());
	EXPECT_EQ(tgas, std::vector<std::string>{"basemv/screenshots/good.tga"});
}

// A darkening count saved once is read at every later start: a count that
// drew every quad it names would stall each frame for hours.
TEST_F(ClientRun, SavedHugeDarkeningCountDrawsTheCappedQuadsAndEnds) {
	fs::create_directories(home / "basemv");
	std::ofstream(home / "basemv" / "q3config.cfg") << "seta r_bloom \"1\"\n"
	                                                   "seta r_bloom_darken \"2147483647\"\n";
	// the log opens at the end of the first frame; the later frames are logged
	const MV_CommandResult r = Run("+set r_logFile 1 +wait 3 +quit");
	ASSERT_EQ(r.status, 0) << r.output;

	// darkening: the multiply blend (GL_DST_COLOR, GL_ZERO), its quads, then a copy
	std::istringstream log(MV_ReadFile(home / "gl.log"));
	std::vector<int> quadsPerRun;
	int quads = -1;
	for (std::string line; std::getline(log, line);) {
		if (line == "glBlendFunc(774, 0)")
			quads = 0;
		else if (quads >= 0 && line == "glBegin(7)")
			quads++;
		else if (quads >= 0 && line.rfind("glCopyTexSubImage2D(", 0) == 0) {
			quadsPerRun.push_back(quads);
			quads = -1;
		}
	}
	ASSERT_FALSE(quadsPerRun.empty()) << "no darkening in the GL log";
	// 8-bit channels: a channel can fall at most 255 times
	for (int n : quadsPerRun)
		EXPECT_EQ(n, 255);
	EXPECT_NE(MV_ReadFile(home / "basemv" / "q3config.cfg").find("seta r_bloom_darken \"2147483647\""),
	          std::string::npos);
}

// Screenshots as the user sees them: the console line, the exit status, the
// pictures in the home, nothing changed outside it.
struct ShotCase {
	const char *name;
	std::function<void(const fs::path &shots)> setUp; // given basemv/screenshots
	const char *args;
	int status;
	std::vector<std::string> messages;
	std::function<void(const fs::path &shots)> check;
};

void PrintTo(const ShotCase &c, std::ostream *os) { *os << c.name; }

class ShotRun : public ClientRun, public ::testing::WithParamInterface<ShotCase> {};

TEST_P(ShotRun, SaysWhatBecameOfEachPictureAndEndsWithItsStatus) {
	const ShotCase &c = GetParam();
	fs::create_directories(Shot(""));
	c.setUp(Shot(""));
	const auto outsideBefore = OutsideTheHome();
	const MV_CommandResult r = Run(std::string(c.args) + " +quit");
	EXPECT_EQ(r.status, c.status) << r.output;
	for (const std::string &m : c.messages)
		EXPECT_NE(r.output.find(m), std::string::npos) << "missing \"" << m << "\" in\n" << r.output;
	c.check(Shot(""));
	EXPECT_EQ(OutsideTheHome(), outsideBefore);
}

const ShotCase kShotCases[] = {
    // all asked for before one frame: each gets that same next frame
    {"several_before_one_frame", [](const fs::path &) {},
     "+screenshot a +screenshot b +screenshot +screenshot +screenshot a2", 0, {},
     [](const fs::path &shots) {
	     const std::string first = MV_ReadFile(shots / "a.tga");
	     MV_Tga img;
	     ASSERT_TRUE(MV_ReadTga(shots / "a.tga", &img));
	     for (const char *name : {"b.tga", "shot0000.tga", "shot0001.tga", "a2.tga"})
		     EXPECT_TRUE(MV_ReadFile(shots / name) == first) << name;
     }},
    // rename cannot put a file over a folder: an I/O failure, and the run says so
    {"folder_in_place_of_the_picture",
     [](const fs::path &shots) {
	     fs::create_directories(shots / "taken.tga");
	     std::ofstream(shots / "taken.tga" / "keep") << "x";
     },
     "+screenshot taken", 1, {"^3WARNING: couldn't write screenshot "},
     [](const fs::path &shots) { EXPECT_EQ(MV_ReadFile(shots / "taken.tga" / "keep"), "x"); }},
    {"name_refused_for_its_characters", [](const fs::path &) {}, "+screenshot ../up +screenshot good",
     0, {"screenshot: refused \"../up\"", "Wrote "},
     [](const fs::path &shots) {
	     MV_Tga img;
	     EXPECT_TRUE(MV_ReadTga(shots / "good.tga", &img));
	     EXPECT_FALSE(fs::exists(shots / ".." / "up.tga"));
     }},
    {"configuration_not_saved",
     [](const fs::path &shots) { fs::create_directories(shots / ".." / "q3config.cfg"); },
     "+screenshot good", 0, {"configuration not saved\n", "Wrote "},
     [](const fs::path &shots) {
	     MV_Tga img;
	     EXPECT_TRUE(MV_ReadTga(shots / "good.tga", &img));
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, ShotRun, ::testing::ValuesIn(kShotCases),
                         [](const ::testing::TestParamInfo<ShotCase> &param) {
	                         return std::string(param.param.name);
                         });

TEST_F(ClientRun, OpensAnSdlWindowUnderXvfbAndShootsIt) {
	if (system("command -v xvfb-run >/dev/null 2>&1") != 0)
		GTEST_SKIP() << "xvfb-run is not installed";
	const MV_CommandResult r = Run("+set r_offscreen 0 +set r_bloom 1 +screenshot window +quit",
	                        "xvfb-run -a -s '-screen 0 1024x768x24' ");
	ASSERT_EQ(r.status, 0) << r.output;
	ASSERT_NE(r.output.find("SDL window \"Morvanta\" opened: 640x480"), std::string::npos)
	    << r.output;
	MV_Tga window;
	ASSERT_TRUE(MV_ReadTga(Shot("window.tga"), &window)) << r.output;

	// the window's frame is the headless one: the same driver draws both
	const MV_Tga headless = Picture("+set r_bloom 1", "headless");
	ASSERT_EQ(window.bgr.size(), headless.bgr.size());
	EXPECT_TRUE(window.bgr == headless.bgr);
}

} // namespace
