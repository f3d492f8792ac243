// A long headless run of the client with the bloom's settings changing every
// frame and frequent renderer restarts: no GL error left at the end of any
// frame, no memory growth from restart to restart, no images left over, and
// the last settings saved at quit.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/mv_longrun.h"
#include "support/mv_temp_home.h"

namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
#define MV_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MV_SANITIZED 1
#endif
#endif

// Restarts are what the memory check needs, so the run restarts every 500
// frames, four times; the full length is the benchmark's.
const int kFramesPerRestart = 500;
#ifdef MV_SANITIZED
const int kFrames = 2 * kFramesPerRestart;
#else
const int kFrames = mv_longrun::kRestartsForResident * kFramesPerRestart;
#endif
// softpipe takes about 1.5 s for one 1280x720 frame with the bloom: there the
// run keeps its restarts and its setting changes but not its length
const int kSoftpipeFramesPerRestart = 4;
const int kSoftpipeRestarts = 3;

class LongRun : public MV_TempHome {};

TEST_F(LongRun, RestartsAndSettingChangesLeaveNoErrorNoGrowthAndTheLastValuesSaved) {
	int framesPerRestart = kFramesPerRestart;
	int frames = kFrames;
	const char *driver = getenv("GALLIUM_DRIVER");
	if (driver && !strcmp(driver, "softpipe")) {
		framesPerRestart = kSoftpipeFramesPerRestart;
		frames = kSoftpipeRestarts * framesPerRestart;
	}
	// a longer run on request; never one too short for the memory check
	if (const char *env = getenv("MV_LONGRUN_FRAMES"))
		frames = std::max(atoi(env), frames);

	std::string freshOutput;
	const std::vector<std::string> fresh =
	    mv_longrun::FreshImages(MV_CLIENT_PATH, home / "fresh", &freshOutput);
	ASSERT_FALSE(fresh.empty()) << freshOutput;

	const mv_longrun::Result r =
	    mv_longrun::LongRun(MV_CLIENT_PATH, home / "run", frames, framesPerRestart);
	ASSERT_EQ(r.status, 0) << r.output.substr(r.output.size() > 4000 ? r.output.size() - 4000 : 0);

	// the child drew on the driver the test was asked to use
	if (driver) {
		EXPECT_NE(r.output.find(std::string("GL_RENDERER: ") + driver), std::string::npos);
	}

	// every block and restart ran, and the bloom stayed on where it was set on
	EXPECT_EQ(MV_CountOf(r.output, "execing longrun_block.cfg\n"),
	          static_cast<size_t>(r.restarts));
	EXPECT_EQ(MV_CountOf(r.output, "----- finished R_Init -----\n"),
	          static_cast<size_t>(r.restarts) + 1);
	EXPECT_EQ(MV_CountOf(r.output, "too high resolution"), 0u);
	EXPECT_EQ(MV_CountOf(r.output, "WARNING"), 0u);
	EXPECT_EQ(MV_CountOf(r.output, "GL error"), 0u);
	EXPECT_EQ(MV_CountOf(r.output, "glGetError()"), 0u);

	// a fresh start's images and the bloom's two textures, each once
	std::vector<std::string> expected = fresh;
	expected.push_back("***bloom screen texture***");
	expected.push_back("***bloom effect texture***");
	std::vector<std::string> images = r.images;
	std::sort(expected.begin(), expected.end());
	std::sort(images.begin(), images.end());
	EXPECT_EQ(images, expected);

	for (const auto &[name, value] : mv_longrun::kFinalValues) {
		ASSERT_TRUE(r.saved.count(name)) << name;
		EXPECT_EQ(r.saved.at(name), value) << name;
	}

	printf("long run: %d frames, %d restarts, %.1f s; after each restart and at the end, resident KB:",
	       r.frames, r.restarts, r.seconds);
	for (long long kb : r.residentKB)
		printf(" %lld", kb);
	printf("; heap in use KB:");
	for (long long kb : r.heapKB)
		printf(" %lld", kb);
	printf("\n");

	// one figure after every restart and one at the end
	ASSERT_EQ(r.residentKB.size(), static_cast<size_t>(r.restarts) + 1) << r.output.substr(0, 2000);
	ASSERT_EQ(r.heapKB.size(), r.residentKB.size());
#ifdef MV_SANITIZED
	// the sanitizer's quarantine holds freed memory back: growth is not ours
	GTEST_SKIP() << "memory growth is checked in the plain build";
#else
	const bool softpipe = driver && !strcmp(driver, "softpipe");
	// On softpipe the resident figure grows by some 5 MB per restart with the
	// bloom on (at 640x480 as at 1280x720, so no screen-sized buffer) while
	// the heap in use stays flat: freed blocks the allocator keeps resident,
	// not memory in use. There the heap figure is the check.
	EXPECT_EQ(mv_longrun::MemoryGrowthFault(r, !softpipe), "");
#endif
}

} // namespace
