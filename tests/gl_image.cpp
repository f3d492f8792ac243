// The image registry and the binding record on the real Mesa context.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/mv_test.h"

namespace {

// Gives the text the recorder is expected to print for a number, so a texture name can be pasted
// into an expected call. With %.9g a name of up to nine digits prints as a plain integer: 5
// becomes "5", with no decimal point or exponent.
std::string Num(double v) {
	char buf[32];
	snprintf(buf, sizeof(buf), "%.9g", v);
	return buf;
}

// Fills a tightly packed picture, four bytes per pixel in RGBA order, so Solid(64, 32, ...) holds
// 8192 bytes. The cast comes before the multiplication, which keeps the product out of int.
std::vector<byte> Solid(int w, int h, byte r, byte g, byte b, byte a) {
	std::vector<byte> pic(static_cast<size_t>(w) * h * 4);
	for (size_t i = 0; i < pic.size(); i += 4) {
		pic[i] = r;
		pic[i + 1] = g;
		pic[i + 2] = b;
		pic[i + 3] = a;
	}
	return pic;
}

// Reads level 0 of whatever is bound to GL_TEXTURE_2D on the active unit. It takes no image, so
// the one under test must still be bound; the callers rely on R_CreateImage leaving its new image
// bound.
GLint TexLevel(GLenum pname) {
	GLint v = 0;
	glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, pname, &v);
	return v;
}

GLint TexParam(GLenum pname) {
	GLint v = 0;
	glGetTexParameteriv(GL_TEXTURE_2D, pname, &v);
	return v;
}

// Asks the driver instead of glState, which lets the tests compare the renderer's record with the
// real binding.
GLint BoundTexture(void) {
	GLint v = 0;
	qglGetIntegerv(GL_TEXTURE_BINDING_2D, &v);
	return v;
}

// These tests fill the image table, shut the renderer down or change its size, so the teardown
// starts it afresh at 640x480. BuiltInImagesExist depends on this, since its skin, model and font
// counts hold only just after a start.
class Images : public ::testing::Test {
protected:
	void TearDown() override {
		Cvar_Set("r_picmip", "0");
		MV_RendererStart(640, 480);
	}
};

TEST_F(Images, PowerOfTwoImageUploadsOneLinearLevel) {
	const std::vector<byte> pic = Solid(64, 32, 10, 20, 30, 0);
	QGL_ClearCalls();
	QGL_StartRecording();
	image_t *img = R_CreateImage("test/alpha", pic.data(), 64, 32, qtrue, qfalse, GL_CLAMP_TO_EDGE);
	QGL_StopRecording();
	ASSERT_NE(img, nullptr);
	const std::string tex = Num(img->texnum);
	// The whole log is compared, so an extra call, such as the upload of a second level, fails the
	// test as surely as a missing one. Pointer arguments are logged as 0.
	const std::vector<std::string> expected = {
	    "glGenTextures(1, 0)",
	    "GL_Bind(" + tex + ")",
	    "glBindTexture(GL_TEXTURE_2D, " + tex + ")",
	    "glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, 0)",
	    "glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR)",
	    "glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR)",
	    "glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE)",
	    "glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE)",
	};
	EXPECT_EQ(MV_RecordedCalls(), expected);
	QGL_ClearCalls();

	EXPECT_STREQ(img->imgName, "test/alpha");
	EXPECT_EQ(img->uploadWidth, 64);
	EXPECT_EQ(img->uploadHeight, 32);
	// what the driver holds, asked of the driver itself
	EXPECT_EQ(BoundTexture(), static_cast<GLint>(img->texnum));
	EXPECT_EQ(TexLevel(GL_TEXTURE_WIDTH), 64);
	EXPECT_EQ(TexLevel(GL_TEXTURE_HEIGHT), 32);
	EXPECT_GT(TexLevel(GL_TEXTURE_ALPHA_SIZE), 0);
	EXPECT_EQ(TexParam(GL_TEXTURE_MIN_FILTER), GL_LINEAR);
	EXPECT_EQ(TexParam(GL_TEXTURE_MAG_FILTER), GL_LINEAR);
	EXPECT_EQ(TexParam(GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);

	// The counterpart of the first image: alpha is 255 throughout and the flag is qfalse, and the
	// expected format is GL_RGB8 where the first upload asked for GL_RGBA8.
	const std::vector<byte> opaque = Solid(8, 8, 1, 2, 3, 255);
	image_t *rgb = R_CreateImage("test/opaque", opaque.data(), 8, 8, qfalse, qfalse, GL_REPEAT);
	EXPECT_EQ(rgb->internalFormat, GL_RGB8);
	EXPECT_EQ(TexParam(GL_TEXTURE_WRAP_T), GL_REPEAT);
	// GL keeps an error flag until it is read, so this one check also covers the calls before it.
	EXPECT_EQ(qglGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(Images, SameNameRegistersAFurtherImage) {
	const std::vector<byte> pic = Solid(4, 4, 0, 0, 0, 0);
	const int before = tr.numImages;
	image_t *a = R_CreateImage("twice", pic.data(), 4, 4, qfalse, qfalse, GL_REPEAT);
	image_t *b = R_CreateImage("twice", pic.data(), 4, 4, qfalse, qfalse, GL_REPEAT);
	EXPECT_EQ(tr.numImages, before + 2);
	EXPECT_NE(a, b);
	EXPECT_NE(a->texnum, b->texnum);
	// Names are not unique keys: a lookup returns the later of the two images, while the first
	// stays registered under its own texture name.
	EXPECT_EQ(R_FindImage("twice"), b);
	EXPECT_EQ(R_FindImage("*white"), tr.whiteImage);
	EXPECT_EQ(R_FindImage("nothing"), nullptr);
}

TEST_F(Images, BuiltInImagesExist) {
	ASSERT_NE(tr.defaultImage, nullptr);
	ASSERT_NE(tr.whiteImage, nullptr);
	EXPECT_STREQ(tr.defaultImage->imgName, "*default");
	EXPECT_STREQ(tr.whiteImage->imgName, "*white");
	EXPECT_EQ(tr.whiteImage->uploadWidth, 8);
	ASSERT_NE(tr.defaultShader, nullptr);
	EXPECT_EQ(tr.defaultShader->image, tr.defaultImage);
	ASSERT_EQ(tr.numSkins, 1);
	EXPECT_STREQ(tr.skins[0]->name, "<default skin>");
	EXPECT_EQ(tr.skins[0]->surfaceShaders[0], tr.defaultShader);
	EXPECT_EQ(tr.numModels, 1);
	EXPECT_EQ(tr.numFonts, 0);

	// glGetTexImage reads the bound texture, so the white image has to be bound first.
	GL_Bind(tr.whiteImage);
	std::vector<byte> texels(8 * 8 * 4);
	glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
	for (byte v : texels)
		ASSERT_EQ(v, 255);
}

TEST_F(Images, SizesBecomePowersOfTwoWithinTheLargestSize) {
	struct Case {
		int width, height, picmip;
		qboolean allowPicmip;
		int maxTexture;
		int uploadWidth, uploadHeight;
	};
	// Each side is treated separately. 100x60 rounds up to 128x64; 256x16 with a limit of 64
	// becomes 64x16, the height untouched. Picmip halves a side once per step but stops at 1, so
	// 4x2 at picmip 3 ends as 1x1, and it applies only where the image allows it.
	const Case cases[] = {
	    {100, 60, 0, qfalse, 0, 128, 64}, {1, 1, 0, qfalse, 0, 1, 1},
	    {256, 16, 0, qfalse, 64, 64, 16}, {300, 3, 0, qfalse, 128, 128, 4},
	    {32, 32, 1, qtrue, 0, 16, 16},    {32, 32, 1, qfalse, 0, 32, 32},
	    {4, 2, 3, qtrue, 0, 1, 1},
	};
	const int driverMax = glConfig.maxTextureSize;
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " picmip " << c.picmip);
		Cvar_Set("r_picmip", std::to_string(c.picmip).c_str());
		// A maxTexture of 0 in the table means the driver's own limit. The loop uses only EXPECT
		// checks, which do not return early, so the restore after it is reached even when a case
		// fails.
		glConfig.maxTextureSize = c.maxTexture ? c.maxTexture : driverMax;
		// left half red, right half blue: the border falls on a texel edge in
		// every even-width case, so nearest sampling keeps it exactly
		std::vector<byte> pic = Solid(c.width, c.height, 255, 0, 0, 255);
		for (int y = 0; y < c.height; y++)
			for (int x = c.width / 2; x < c.width; x++)
				pic[(static_cast<size_t>(y) * c.width + x) * 4] = 0, pic[(static_cast<size_t>(y) * c.width + x) * 4 + 2] = 255;
		image_t *img = R_CreateImage("sized", pic.data(), c.width, c.height, qfalse, c.allowPicmip, GL_REPEAT);
		EXPECT_EQ(img->width, c.width);
		EXPECT_EQ(img->uploadWidth, c.uploadWidth);
		EXPECT_EQ(img->uploadHeight, c.uploadHeight);
		EXPECT_EQ(TexLevel(GL_TEXTURE_WIDTH), c.uploadWidth);
		EXPECT_EQ(TexLevel(GL_TEXTURE_HEIGHT), c.uploadHeight);
		// A 1x1 result has no left and right half to compare.
		if (c.width % 2 == 0 && c.uploadWidth >= 2) {
			std::vector<byte> texels(static_cast<size_t>(c.uploadWidth) * c.uploadHeight * 4);
			glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
			// Looks at the two texels on either side of the colour border in the last row. For
			// 300x3 uploaded as 128x4 the row starts at 3 * 128 = 384, so the texels are 447 (red)
			// and 448 (blue).
			const size_t lastRow = static_cast<size_t>(c.uploadHeight - 1) * c.uploadWidth;
			const byte *left = &texels[(lastRow + c.uploadWidth / 2 - 1) * 4];
			const byte *right = &texels[(lastRow + c.uploadWidth / 2) * 4];
			EXPECT_EQ(left[0], 255);
			EXPECT_EQ(left[2], 0);
			EXPECT_EQ(right[0], 0);
			EXPECT_EQ(right[2], 255);
		}
	}
	glConfig.maxTextureSize = driverMax;
}

TEST_F(Images, BadRequestsEndWithAClearMessage) {
	const std::vector<byte> pic = Solid(2, 2, 0, 0, 0, 255);
	const std::string longName(MAX_QPATH, 'x');
	struct Case {
		const char *name;
		int width, height;
		const char *message;
	};
	// A name of MAX_QPATH characters leaves no room for the terminating zero; one character fewer
	// is accepted, as the end of the test checks.
	const Case cases[] = {
	    {longName.c_str(), 2, 2, "is too long"},
	    {"zero", 0, 2, "has a bad size"},
	    {"negative", 2, -1, "has a bad size"},
	    {"", 2, 2, "without a name"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.message);
		const int before = tr.numImages;
		// Cleared for each case, or the message of the case before could satisfy the search.
		mv_fatalMessage.clear();
		EXPECT_TRUE(MV_CATCH_FATAL(R_CreateImage(c.name, pic.data(), c.width, c.height, qfalse, qfalse, GL_REPEAT)));
		EXPECT_NE(mv_fatalMessage.find(c.message), std::string::npos) << mv_fatalMessage;
		EXPECT_EQ(tr.numImages, before);
	}
	const std::string longest(MAX_QPATH - 1, 'y');
	EXPECT_NE(R_CreateImage(longest.c_str(), pic.data(), 2, 2, qfalse, qfalse, GL_REPEAT), nullptr);
}

TEST_F(Images, FullTableIsAFatalError) {
	const std::vector<byte> pic = Solid(1, 1, 0, 0, 0, 255);
	// Ends because each successful creation raises tr.numImages by one, whatever number of images
	// the start left in the table.
	while (tr.numImages < MAX_DRAWIMAGES)
		R_CreateImage("filler", pic.data(), 1, 1, qfalse, qfalse, GL_REPEAT);
	mv_fatalMessage.clear();
	EXPECT_TRUE(MV_CATCH_FATAL(R_CreateImage("one too many", pic.data(), 1, 1, qfalse, qfalse, GL_REPEAT)));
	EXPECT_EQ(mv_fatalMessage, "R_CreateImage: MAX_DRAWIMAGES hit\n");
	EXPECT_EQ(tr.numImages, MAX_DRAWIMAGES);
	EXPECT_EQ(R_FindImage("one too many"), nullptr);
}

TEST_F(Images, BindCallsOnlyOnChangeAndNullBindsTheDefault) {
	const std::vector<byte> pic = Solid(2, 2, 0, 0, 0, 255);
	image_t *a = R_CreateImage("a", pic.data(), 2, 2, qfalse, qfalse, GL_REPEAT);
	image_t *b = R_CreateImage("b", pic.data(), 2, 2, qfalse, qfalse, GL_REPEAT);
	MV_CaptureConsole();
	QGL_ClearCalls();
	QGL_StartRecording();
	// b was created last and is still bound, so this makes no driver call. Binding a makes the
	// first, the repeat none, the null pointer binds the default image, and naming that image
	// outright adds nothing: two calls in all.
	GL_Bind(b);
	GL_Bind(a);
	GL_Bind(a);
	GL_Bind(nullptr);
	GL_Bind(tr.defaultImage);
	QGL_StopRecording();
	std::vector<std::string> binds;
	// Keeps only entries that begin with glBindTexture; the log also carries GL_Bind entries,
	// which do not show that the driver was called.
	for (const std::string &c : MV_RecordedCalls())
		if (c.rfind("glBindTexture", 0) == 0)
			binds.push_back(c);
	QGL_ClearCalls();
	EXPECT_EQ(binds, (std::vector<std::string>{"glBindTexture(GL_TEXTURE_2D, " + Num(a->texnum) + ")",
	                                           "glBindTexture(GL_TEXTURE_2D, " + Num(tr.defaultImage->texnum) + ")"}));
	EXPECT_NE(MV_CapturedConsole().find("GL_Bind: NULL image"), std::string::npos);
	EXPECT_EQ(BoundTexture(), static_cast<GLint>(tr.defaultImage->texnum));
}

// The record must match what the driver has bound after every shutdown and
// start, or GL_Bind would skip a bind that the new state needs.
TEST_F(Images, ShutdownAndRestartKeepTheRecordTrue) {
	const std::vector<byte> pic = Solid(2, 2, 0, 0, 0, 255);
	image_t *a = R_CreateImage("a", pic.data(), 2, 2, qfalse, qfalse, GL_REPEAT);
	// Copied out now, because the driver is asked about this name after the shutdown, when the
	// image is no longer registered.
	const GLuint name = a->texnum;
	GL_Bind(a);

	RE_Shutdown(qfalse); // the context stays
	EXPECT_FALSE(glIsTexture(name));
	EXPECT_EQ(tr.numImages, 0);
	EXPECT_EQ(BoundTexture(), glState.currenttextures[0]);
	Hunk_Clear();
	RE_BeginRegistration();
	EXPECT_EQ(BoundTexture(), glState.currenttextures[0]);

	MV_RendererStart(320, 240); // a new context
	EXPECT_EQ(BoundTexture(), glState.currenttextures[0]);
	// a name that the new context hands out again is bound for real
	image_t *again = R_CreateImage("again", pic.data(), 2, 2, qfalse, qfalse, GL_REPEAT);
	// Creating the image left it bound, so another is bound in between; otherwise the next GL_Bind
	// would have nothing to change and prove nothing.
	GL_Bind(tr.whiteImage);
	GL_Bind(again);
	EXPECT_EQ(BoundTexture(), static_cast<GLint>(again->texnum));
}

} // namespace
