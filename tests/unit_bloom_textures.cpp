// Bloom texture sizing and the blur tables, without a GL context: every
// case here ends before an image would be created.
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bloom/bloom_local.h"
#include "support/bloom_fakes.h"
#include "support/mv_diamonds.h"
#include "support/mv_test.h"

namespace {

// No case here may get as far as a buffer: one that does fails with what it
// asked for and leaves through the engine's error exit, as an allocator that
// cannot serve does, so the other cases still run.
void *Fake_Hunk_AllocateTempMemory(int size) {
	events.push_back("Hunk_AllocateTempMemory " + std::to_string(size));
	ADD_FAILURE() << "a temporary buffer of " << size << " bytes was asked for";
	Com_Error(ERR_FATAL, "no temporary memory in this test");
	return nullptr;
}

void InitTextures(void) { MV_CATCH_FATAL(R_InitBloomTextures()); }

void Fake_Hunk_FreeTempMemory(void *) { events.push_back("Hunk_FreeTempMemory"); }

// Stand-in images: only their addresses matter.
image_t sentinelScreen, sentinelEffect;

class BloomSizing : public ::testing::Test {
protected:
	void SetUp() override {
		savedRi = ri;
		savedConfig = glConfig;
		savedState = bloomState;
		savedBloom = r_bloom;
		savedSampleSize = r_bloom_sample_size;
		Reset();
	}
	// Fresh fakes and state, for each row of a table too.
	void Reset() {
		ri.Cvar_Set = Fake_Cvar_Set;
		ri.Com_Printf = Fake_Com_Printf;
		ri.Hunk_AllocateTempMemory = Fake_Hunk_AllocateTempMemory;
		ri.Hunk_FreeTempMemory = Fake_Hunk_FreeTempMemory;
		fakeBloom.Set("1");
		fakeSampleSize.Set("128");
		r_bloom = &fakeBloom.cvar;
		r_bloom_sample_size = &fakeSampleSize.cvar;
		events.clear();
		bloomState = bloomState_t{};
		bloomState.screen.image = &sentinelScreen;
		bloomState.effect.image = &sentinelEffect;
	}
	void TearDown() override {
		ri = savedRi;
		glConfig = savedConfig;
		bloomState = savedState;
		r_bloom = savedBloom;
		r_bloom_sample_size = savedSampleSize;
	}
	static void Screen(int width, int height, int maxTextureSize) {
		glConfig.vidWidth = width;
		glConfig.vidHeight = height;
		glConfig.maxTextureSize = maxTextureSize;
	}
	static std::vector<std::string> FailureEvents() {
		return {"Cvar_Set r_bloom 0", std::string("Com_Printf ") + kBloomWarning};
	}

	refimport_t savedRi;
	glconfig_t savedConfig;
	bloomState_t savedState;
	cvar_t *savedBloom, *savedSampleSize;
};

TEST(BloomPowerOfTwo, SmallestPowerNotBelowAndNoneAbove2To30) {
	const struct {
		int n, expected;
	} cases[] = {
	    {INT_MIN, 1}, {-1, 1},        {0, 1},       {1, 1},         {2, 2},
	    {3, 4},       {600, 1024},    {1024, 1024}, {1025, 2048},   {(1 << 30) - 1, 1 << 30},
	    {1 << 30, 1 << 30},           {(1 << 30) + 1, 0},           {INT_MAX, 0},
	};
	for (const auto &c : cases)
		EXPECT_EQ(R_BloomPowerOfTwo(c.n), c.expected) << "n = " << c.n;
}

// Fields after a failed fit: the ten sizes and ratios hold what was computed.
struct FailureCase {
	const char *what;
	int vidWidth, vidHeight, maxTextureSize, sampleSize;
	int screenW, screenH;
	float screenS, screenT;
	int workW, workH;
	int effectW, effectH;
	float effectS, effectT;
};

TEST_F(BloomSizing, FailedFitWarnsOnceKeepsComputedFieldsAndCreatesNothing) {
	const FailureCase cases[] = {
	    // each row of the default results just below the size it needs
	    {"640x480 below 1024", 640, 480, 512, 128, 1024, 512, 0.625f, 0.9375f, 128, 128, 128, 128, 1.0f, 1.0f},
	    {"1024x768 below 1024", 1024, 768, 1023, 128, 1024, 1024, 1.0f, 0.75f, 128, 128, 128, 128, 1.0f, 1.0f},
	    {"1920x1080 with 1024", 1920, 1080, 1024, 128, 2048, 2048, 0.9375f, 0.52734375f, 128, 128, 128, 128, 1.0f, 1.0f},
	    {"2560x1080 below 4096", 2560, 1080, 2048, 128, 4096, 2048, 0.625f, 0.52734375f, 128, 256, 128, 256, 1.0f, 1.0f},
	    {"3072x1024 below 4096", 3072, 1024, 4095, 128, 4096, 1024, 0.75f, 1.0f, 128, 384, 128, 512, 1.0f, 0.75f},
	    {"768x1024 below 1024", 768, 1024, 1000, 128, 1024, 1024, 0.75f, 1.0f, 128, 0, 128, 1, 1.0f, 0.0f},
	    // work height one above the screen height
	    {"800x600 sample 601", 800, 600, 1024, 601, 1024, 1024, 0.78125f, 0.5859375f, 601, 601, 1024, 1024, 601.0f / 1024.0f, 601.0f / 1024.0f},
	    // a negative sample size would reach GL as negative copy sizes
	    {"sample -1", 640, 480, 4096, -1, 1024, 512, 0.625f, 0.9375f, -1, -1, 1, 1, -1.0f, -1.0f},
	    {"sample INT_MIN", 640, 480, 4096, INT_MIN, 1024, 512, 0.625f, 0.9375f, INT_MIN, INT_MIN, 1, 1, static_cast<float>(INT_MIN), static_cast<float>(INT_MIN)},
	    // no power of two in 32 bits: size 0, ratio 0
	    {"sample 2^30+1", 640, 480, INT_MAX, (1 << 30) + 1, 1024, 512, 0.625f, 0.9375f, (1 << 30) + 1, (1 << 30) + 1, 0, 0, 0.0f, 0.0f},
	    // 3 * 2^30 does not fit: the work height saturates
	    {"height product overflows", 3072, 1024, INT_MAX, 1 << 30, 4096, 1024, 0.75f, 1.0f, 1 << 30, INT_MAX, 1 << 30, 0, 1.0f, 0.0f},
	    // no proportions without a height; no division by zero
	    {"screen height 0", 640, 0, 4096, 128, 1024, 1, 0.625f, 0.0f, 128, 0, 128, 1, 1.0f, 0.0f},
	    // 65536 * 65536 * 4 bytes is beyond the allocator's int
	    {"screen buffer beyond 32 bits", 65536, 65536, INT_MAX, 128, 65536, 65536, 1.0f, 1.0f, 128, 128, 128, 128, 1.0f, 1.0f},
	    {"screen above 2^30", INT_MAX, 1, INT_MAX, 0, 0, 1, 0.0f, 1.0f, 0, 0, 1, 1, 0.0f, 0.0f},
	};
	for (const FailureCase &c : cases) {
		SCOPED_TRACE(c.what);
		Reset();
		Screen(c.vidWidth, c.vidHeight, c.maxTextureSize);
		fakeSampleSize.Set(std::to_string(c.sampleSize).c_str());
		bloomState.started = 0;

		InitTextures();

		EXPECT_EQ(events, FailureEvents());
		EXPECT_EQ(fakeBloom.cvar.integer, 0);
		EXPECT_EQ(bloomState.started, 0);
		EXPECT_EQ(bloomState.screen.image, &sentinelScreen);
		EXPECT_EQ(bloomState.effect.image, &sentinelEffect);
		EXPECT_EQ(bloomState.screen.width, c.screenW);
		EXPECT_EQ(bloomState.screen.height, c.screenH);
		EXPECT_EQ(bloomState.screen.maxS, c.screenS);
		EXPECT_EQ(bloomState.screen.maxT, c.screenT);
		EXPECT_EQ(bloomState.work.width, c.workW);
		EXPECT_EQ(bloomState.work.height, c.workH);
		EXPECT_EQ(bloomState.effect.width, c.effectW);
		EXPECT_EQ(bloomState.effect.height, c.effectH);
		EXPECT_EQ(bloomState.effect.maxS, c.effectS);
		EXPECT_EQ(bloomState.effect.maxT, c.effectT);
	}
}

TEST_F(BloomSizing, SwitchingOnAgainAfterAFailureWarnsAgain) {
	Screen(1920, 1080, 1024);
	InitTextures();
	fakeBloom.Set("1");
	InitTextures();

	std::vector<std::string> twice = FailureEvents();
	const std::vector<std::string> once = FailureEvents();
	twice.insert(twice.end(), once.begin(), once.end());
	EXPECT_EQ(events, twice);
	EXPECT_EQ(fakeBloom.cvar.integer, 0);
}

TEST_F(BloomSizing, ResetWhileOffChangesNothing) {
	Screen(640, 480, 4096);
	bloomState.started = 1;
	bloomState.screen.width = 77;
	bloomState.effect.maxT = 0.5f;
	bloomState.work.height = 9;
	const bloomState_t before = bloomState;
	for (const char *off : {"0", "0.5", "abc"}) {
		fakeBloom.Set(off);
		MV_CATCH_FATAL(R_BloomReset());
		EXPECT_EQ(memcmp(&bloomState, &before, sizeof(before)), 0) << "r_bloom " << off;
	}
	EXPECT_TRUE(events.empty());
}

// The clearing comes first, so a reset whose re-creation fails still drops
// the old references and the started mark.
TEST_F(BloomSizing, ResetWhileOnClearsTheStateBeforeSizing) {
	Screen(1920, 1080, 1024);
	bloomState.started = 1;
	MV_CATCH_FATAL(R_BloomReset());
	EXPECT_EQ(events, FailureEvents());
	EXPECT_EQ(bloomState.started, 0);
	EXPECT_EQ(bloomState.screen.image, nullptr);
	EXPECT_EQ(bloomState.effect.image, nullptr);
	EXPECT_EQ(bloomState.screen.width, 2048);
	EXPECT_EQ(bloomState.work.width, 128);
}

// The module's tables hold the patterns' entries bit for bit.
TEST(BloomDiamondTables, HoldTheWrittenEntries) {
	const struct {
		const float *module;
		const MV_Diamond *written;
	} tables[] = {{bloomDiamond4, &mv_diamond4}, {bloomDiamond6, &mv_diamond6}, {bloomDiamond8, &mv_diamond8}};
	for (const auto &t : tables) {
		SCOPED_TRACE(t.written->size);
		for (int e = 0; e < t.written->size * t.written->size; e++)
			EXPECT_EQ(std::bit_cast<uint32_t>(t.module[e]), std::bit_cast<uint32_t>(t.written->weights[e]))
			    << "row " << e / t.written->size << ", column " << e % t.written->size << ": "
			    << t.module[e] << " for " << t.written->weights[e];
	}
}

} // namespace
