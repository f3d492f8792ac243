// The bloom settings across renderer restarts: a configured switch survives
// the registration, a latched sample size waits for the next start, and every
// start leaves the bloom state clear.
#include <gtest/gtest.h>

#include "bloom/bloom_local.h"
#include "support/mv_test.h"

namespace {

bool BloomStateIsClear(void) {
	static const bloomState_t zero = {};
	return memcmp(&bloomState, &zero, sizeof(zero)) == 0;
}

void RunPass(void) {
	backEnd.sceneDrawn = 1;
	backEnd.bloomRun = 0;
	R_BloomPass();
	backEnd.sceneDrawn = 0;
	backEnd.bloomRun = 0;
	backEnd.is2D = 0;
}

TEST(BloomRestart, ConsoleSampleSizeWaitsForTheNextStart) {
	MV_RendererStart(640, 480);
	Cvar_Set("r_bloom", "1");
	RunPass();
	ASSERT_EQ(bloomState.started, 1);
	ASSERT_EQ(bloomState.work.width, 128);

	MV_CaptureConsole();
	Cmd_ExecuteString("r_bloom_sample_size 64");
	EXPECT_NE(MV_CapturedConsole().find("r_bloom_sample_size will be changed upon restarting"),
	          std::string::npos)
	    << MV_CapturedConsole();
	EXPECT_EQ(r_bloom_sample_size->integer, 128);

	// a later frame of the same start keeps the work area it made
	RunPass();
	EXPECT_EQ(bloomState.work.width, 128);

	cvar_t *const handle = r_bloom_sample_size;
	// as in a frame whose pass has run, until the start clears them
	backEnd.sceneDrawn = backEnd.bloomRun = backEnd.is2D = 1;
	MV_RendererStart(640, 480);
	EXPECT_TRUE(BloomStateIsClear());
	EXPECT_EQ(r_bloom_sample_size, handle);
	EXPECT_EQ(r_bloom_sample_size->integer, 64);
	EXPECT_EQ(backEnd.sceneDrawn | backEnd.bloomRun | backEnd.is2D, 0);

	RunPass();
	EXPECT_EQ(bloomState.started, 1);
	EXPECT_EQ(bloomState.work.width, 64);
	EXPECT_EQ(bloomState.work.height, 64);

	Cvar_Set("r_bloom_sample_size", "128");
	Cvar_Set("r_bloom", "0");
}

TEST(BloomRestart, ConfiguredSwitchSurvivesTheRegistration) {
	MV_RendererShutdown();
	// as if read from the configuration before this start
	Cvar_Set("r_bloom_alpha", "0.75");
	Cvar_Set("r_bloom", "1");
	MV_RendererStart(640, 480);
	EXPECT_EQ(r_bloom->integer, 1);
	EXPECT_STREQ(r_bloom->resetString, "0");
	EXPECT_FLOAT_EQ(r_bloom_alpha->value, 0.75f);
	EXPECT_TRUE(BloomStateIsClear());
	Cvar_Set("r_bloom", "0");
	Cvar_Set("r_bloom_alpha", "0.3");
}

} // namespace
