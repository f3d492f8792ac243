// Bloom texture creation on the real context: sizes, names, the one
// temporary buffer at a time, and the sweep of extreme 32-bit inputs.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "bloom/bloom_local.h"
#include "support/bloom_fakes.h"
#include "support/mv_test.h"

namespace {

refimport_t engineRi;

// A texture has at least one texel: a buffer of no bytes or fewer fails the
// case and leaves through the engine's error exit, so the next case runs.
void *Watch_Hunk_AllocateTempMemory(int size) {
	events.push_back("alloc " + std::to_string(size));
	if (size <= 0) {
		ADD_FAILURE() << "a temporary buffer of " << size << " bytes was asked for";
		Com_Error(ERR_FATAL, "bad temporary buffer size %i", size);
	}
	return engineRi.Hunk_AllocateTempMemory(size);
}

// false when the case left through the error exit
bool InitTextures(void) { return !MV_CATCH_FATAL(R_InitBloomTextures()); }

// A free of null is logged too, but is not forwarded.
void Watch_Hunk_FreeTempMemory(void *block) {
	events.push_back("free");
	if (block)
		engineRi.Hunk_FreeTempMemory(block);
}

class BloomTextures : public ::testing::Test {
protected:
	void SetUp() override {
		engineRi = ri;
		savedConfig = glConfig;
		savedBloom = r_bloom;
		savedSampleSize = r_bloom_sample_size;
		ri.Cvar_Set = Fake_Cvar_Set;
		ri.Com_Printf = Fake_Com_Printf;
		ri.Hunk_AllocateTempMemory = Watch_Hunk_AllocateTempMemory;
		ri.Hunk_FreeTempMemory = Watch_Hunk_FreeTempMemory;
		r_bloom = &fakeBloom.cvar;
		r_bloom_sample_size = &fakeSampleSize.cvar;
		Reset();
	}
	void Reset() {
		fakeBloom.Set("1");
		fakeSampleSize.Set("128");
		events.clear();
		bloomState = bloomState_t{};
	}
	void TearDown() override {
		ri = engineRi;
		glConfig = savedConfig;
		r_bloom = savedBloom;
		r_bloom_sample_size = savedSampleSize;
		bloomState = bloomState_t{};
	}
	static void Screen(int width, int height, int maxTextureSize) {
		glConfig.vidWidth = width;
		glConfig.vidHeight = height;
		glConfig.maxTextureSize = maxTextureSize;
	}

	glconfig_t savedConfig;
	cvar_t *savedBloom, *savedSampleSize;
};

// An image as the bloom needs it: exactly its power-of-two size, clamped.
void ExpectImage(const image_t *image, const char *name, int width, int height) {
	// A fatal assertion leaves only this helper, not the calling test; it guards the dereferences
	// below.
	ASSERT_NE(image, nullptr);
	EXPECT_STREQ(image->imgName, name);
	EXPECT_EQ(image->uploadWidth, width);
	EXPECT_EQ(image->uploadHeight, height);
	EXPECT_FALSE(image->mipmap);
	EXPECT_FALSE(image->allowPicmip);
	EXPECT_EQ(image->wrapClampMode, GL_CLAMP_TO_EDGE);
}

// One input row and the record it must give. For 3072x1024 with sample 128, the work height is 128
// * (3072 / 1024) = 384, the effect texture rounds that up to 512, and effectT is 384 / 512 =
// 0.75. The ratio is an integer division, so 768x1024 gives a work height of 0 and a 1-high effect
// texture with effectT 0.
struct SuccessCase {
	const char *what;
	int vidWidth, vidHeight, maxTextureSize, sampleSize;
	int screenW, screenH;
	float screenS, screenT;
	int workW, workH;
	int effectW, effectH;
	float effectS, effectT;
};

TEST_F(BloomTextures, FittingSizesCreateBothImagesOneBufferAtATime) {
	const SuccessCase cases[] = {
	    // the default results, each at the smallest largest-texture size that passes
	    {"640x480", 640, 480, 1024, 128, 1024, 512, 0.625f, 0.9375f, 128, 128, 128, 128, 1.0f, 1.0f},
	    {"1024x768", 1024, 768, 1024, 128, 1024, 1024, 1.0f, 0.75f, 128, 128, 128, 128, 1.0f, 1.0f},
	    {"1920x1080", 1920, 1080, 2048, 128, 2048, 2048, 0.9375f, 0.52734375f, 128, 128, 128, 128, 1.0f, 1.0f},
	    {"2560x1080", 2560, 1080, 4096, 128, 4096, 2048, 0.625f, 0.52734375f, 128, 256, 128, 256, 1.0f, 1.0f},
	    {"3072x1024", 3072, 1024, 4096, 128, 4096, 1024, 0.75f, 1.0f, 128, 384, 128, 512, 1.0f, 0.75f},
	    {"768x1024", 768, 1024, 1024, 128, 1024, 1024, 0.75f, 1.0f, 128, 0, 128, 1, 1.0f, 0.0f},
	    {"1024x768 with 2048", 1024, 768, 2048, 128, 1024, 1024, 1.0f, 0.75f, 128, 128, 128, 128, 1.0f, 1.0f},
	    // work height equal to the screen height
	    {"800x600 sample 600", 800, 600, 1024, 600, 1024, 1024, 0.78125f, 0.5859375f, 600, 600, 1024, 1024, 0.5859375f, 0.5859375f},
	    {"sample 100", 640, 480, 1024, 100, 1024, 512, 0.625f, 0.9375f, 100, 100, 128, 128, 0.78125f, 0.78125f},
	    {"sample 1", 640, 480, 1024, 1, 1024, 512, 0.625f, 0.9375f, 1, 1, 1, 1, 1.0f, 1.0f},
	    {"sample 0", 640, 480, 1024, 0, 1024, 512, 0.625f, 0.9375f, 0, 0, 1, 1, 0.0f, 0.0f},
	    {"screen 1x1", 1, 1, 1, 1, 1, 1, 1.0f, 1.0f, 1, 1, 1, 1, 1.0f, 1.0f},
	    {"screen height 1", 640, 1, 1024, 0, 1024, 1, 0.625f, 1.0f, 0, 0, 1, 1, 0.0f, 0.0f},
	};
	for (const SuccessCase &c : cases) {
		SCOPED_TRACE(c.what);
		Reset();
		Screen(c.vidWidth, c.vidHeight, c.maxTextureSize);
		fakeSampleSize.Set(std::to_string(c.sampleSize).c_str());

		ASSERT_TRUE(InitTextures());

		const std::vector<std::string> expected = {
		    "alloc " + std::to_string(c.screenW * c.screenH * 4), "free",
		    "alloc " + std::to_string(c.effectW * c.effectH * 4), "free"};
		EXPECT_EQ(events, expected);
		EXPECT_EQ(bloomState.started, 1);
		EXPECT_EQ(fakeBloom.cvar.integer, 1);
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
		ExpectImage(bloomState.screen.image, "***bloom screen texture***", c.screenW, c.screenH);
		ExpectImage(bloomState.effect.image, "***bloom effect texture***", c.effectW, c.effectH);
		EXPECT_EQ(R_FindImage("***bloom screen texture***"), bloomState.screen.image);
		EXPECT_EQ(R_FindImage("***bloom effect texture***"), bloomState.effect.image);
	}
}

// The zero buffer reaches GL: a fresh texture reads back black, alpha 0.
TEST_F(BloomTextures, TexturesStartBlackAndTransparent) {
	Screen(glConfig.vidWidth, glConfig.vidHeight, glConfig.maxTextureSize);
	ASSERT_TRUE(InitTextures());
	ASSERT_EQ(bloomState.started, 1);
	const int w = bloomState.effect.width, h = bloomState.effect.height;
	std::vector<unsigned char> texels(static_cast<size_t>(w) * h * 4, 0xAB);
	GL_Bind(bloomState.effect.image);
	// read through the real entry point: glGetTexImage is not in the table
	// the renderer uses, and this is the test looking, not the bloom
	glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
	for (unsigned char v : texels)
		ASSERT_EQ(v, 0);
}

TEST_F(BloomTextures, ResetWhileOnRegistersTwoFurtherImagesOfTheSameNames) {
	Screen(640, 480, 1024);
	ASSERT_TRUE(InitTextures());
	ASSERT_EQ(bloomState.started, 1);
	image_t *oldScreen = bloomState.screen.image, *oldEffect = bloomState.effect.image;
	const int imagesBefore = tr.numImages;

	ASSERT_FALSE(MV_CATCH_FATAL(R_BloomReset()));

	EXPECT_EQ(bloomState.started, 1);
	EXPECT_EQ(tr.numImages, imagesBefore + 2);
	EXPECT_NE(bloomState.screen.image, oldScreen);
	EXPECT_NE(bloomState.effect.image, oldEffect);
	ExpectImage(bloomState.screen.image, "***bloom screen texture***", 1024, 512);
	ExpectImage(bloomState.effect.image, "***bloom effect texture***", 128, 128);
	// the earlier two stay registered
	bool oldScreenKept = false, oldEffectKept = false;
	for (int i = 0; i < tr.numImages; i++) {
		oldScreenKept |= tr.images[i] == oldScreen;
		oldEffectKept |= tr.images[i] == oldEffect;
	}
	EXPECT_TRUE(oldScreenKept);
	EXPECT_TRUE(oldEffectKept);
}

// Every combination of extreme inputs either creates two textures that obey
// the record's invariants or fails with exactly the warning; nothing wraps,
// and under UBSan nothing is undefined on the way.
TEST_F(BloomTextures, ExtremeInputsEndOnOnePathOrTheOther) {
	const int extremes[] = {INT_MIN, -1, 0, 1, 1 << 30, (1 << 30) + 1, INT_MAX};
	const std::vector<std::string> failure = {"Cvar_Set r_bloom 0", std::string("Com_Printf ") + kBloomWarning};
	int created = 0;
	for (int sample : extremes) {
		for (int width : extremes) {
			for (int height : extremes) {
				for (int maxSize : extremes) {
					SCOPED_TRACE(::testing::Message() << "sample " << sample << " screen " << width << "x"
					                                  << height << " max " << maxSize);
					Reset();
					Screen(width, height, maxSize);
					fakeSampleSize.Set(std::to_string(sample).c_str());
					ASSERT_TRUE(InitTextures());
					if (!bloomState.started) {
						ASSERT_EQ(events, failure);
						continue;
					}
					created++;
					ASSERT_EQ(events.size(), 4u);
					const bloomTexture_t *textures[] = {&bloomState.screen, &bloomState.effect};
					for (const bloomTexture_t *t : textures) {
						ASSERT_NE(t->image, nullptr);
						ASSERT_GE(t->width, 1);
						ASSERT_GE(t->height, 1);
						ASSERT_LE(t->width, maxSize);
						ASSERT_LE(t->height, maxSize);
						ASSERT_EQ(t->width & (t->width - 1), 0);
						ASSERT_EQ(t->height & (t->height - 1), 0);
					}
					ASSERT_GE(bloomState.work.width, 0);
					ASSERT_GE(bloomState.work.height, 0);
					ASSERT_LE(bloomState.work.width, width);
					ASSERT_LE(bloomState.work.height, height);
				}
			}
		}
	}
	// only the tiny screens fit: 0 or 1 wide, 1 high, sample 0 or 1
	EXPECT_EQ(created, 12);
}

} // namespace
