// The back end's picture commands on the real Mesa context: stretch picture,
// screenshot and video frame.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/mv_test.h"

namespace fs = std::filesystem;

namespace {

// A copy of the record where a list can hold it: at a 4-byte offset that is
// not 8-aligned, as behind a set-colour record. A handler must read it there
// without a misaligned access and return the address right behind it.
alignas(8) byte listBytes[8 + sizeof(screenshotCommand_t)];
template <typename T> const byte *AtOddOffset(const T &cmd) {
	static_assert(4 + sizeof(T) <= sizeof(listBytes));
	memcpy(listBytes + 4, &cmd, sizeof(T));
	return listBytes + 4;
}

// Four solid quadrants, drawn with scissored clears so no filtering or
// blending stands between the colours and the frame buffer.
void ClearQuadrants(void) {
	static const float colors[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
	qglEnable(GL_SCISSOR_TEST);
	for (int q = 0; q < 4; q++) {
		// Bit 0 of q picks the column and bit 1 the row, counted from the bottom: q = 2 gives (0,
		// 240), so blue is top left, and red is bottom left.
		qglScissor((q & 1) * 320, (q >> 1) * 240, 320, 240);
		qglClearColor(colors[q][0], colors[q][1], colors[q][2], 1);
		qglClear(GL_COLOR_BUFFER_BIT);
	}
	// The scissor test stays on, so the box is opened to the full frame; otherwise later drawing
	// would be clipped to the last quadrant.
	qglScissor(0, 0, 640, 480);
}

class PictureCmds : public ::testing::Test {
protected:
	void SetUp() override {
		MV_RendererStart(640, 480);
		// The tests count vertexes and indexes from zero, so nothing may be pending in the
		// tessellator.
		tess.numIndexes = 0;
		tess.numVertexes = 0;
	}
	void TearDown() override {
		// A failed ASSERT leaves a test before its own stop call, and the recorder would run on
		// into the next one.
		QGL_StopRecording();
		QGL_ClearCalls();
	}
};

TEST_F(PictureCmds, StretchPicDrawsTheRectangleInTheTwoDColour) {
	ClearQuadrants();
	backEnd.is2D = 0;
	const byte color[4] = {200, 100, 50, 255};
	memcpy(backEnd.color2D, color, 4);

	stretchPicCommand_t cmd = {};
	cmd.commandId = RC_STRETCH_PIC;
	cmd.image = tr.whiteImage;
	cmd.x = 100;
	cmd.y = 50; // from the top
	cmd.w = 60;
	cmd.h = 40;
	cmd.s1 = cmd.t1 = 0;
	cmd.s2 = cmd.t2 = 1;

	QGL_StartRecording();
	const byte *at = AtOddOffset(cmd);
	const void *next = RB_StretchPic(at);
	QGL_StopRecording();
	EXPECT_EQ(next, at + sizeof(cmd));
	EXPECT_EQ(backEnd.is2D, 1);
	ASSERT_GE(MV_RecordedCalls().size(), 2u);
	EXPECT_EQ(MV_RecordedCalls()[0], "RB_StretchPic()");
	EXPECT_EQ(MV_RecordedCalls()[1], "RB_SetGL2D()");

	// the picture waits in the tessellator until something flushes it
	ASSERT_EQ(tess.numVertexes, 4);
	ASSERT_EQ(tess.numIndexes, 6);
	EXPECT_EQ(tess.image, tr.whiteImage);
	for (int v = 0; v < 4; v++)
		EXPECT_EQ(memcmp(tess.vertexColors[v], color, 4), 0) << v;
	RB_EndSurface();

	// inside: the colour, opaque over the blue top-left quadrant; outside:
	// blue untouched
	const int bottom = 480 - 50 - 40;
	const std::vector<unsigned char> in = MV_ReadPixels(101, bottom + 1, 58, 38);
	for (size_t i = 0; i < in.size(); i += 4) {
		ASSERT_EQ(in[i + 0], 200) << i;
		ASSERT_EQ(in[i + 1], 100) << i;
		ASSERT_EQ(in[i + 2], 50) << i;
	}
	const std::vector<unsigned char> out = MV_ReadPixels(98, bottom, 1, 40);
	for (size_t i = 0; i < out.size(); i += 4)
		EXPECT_EQ(out[i + 0] * 65536 + out[i + 1] * 256 + out[i + 2], 255) << i;
}

TEST_F(PictureCmds, StretchPicFlushesASurfaceOfAnotherImageOnly) {
	backEnd.is2D = 1;
	static const byte pic[4 * 4 * 4] = {};
	image_t *other = R_CreateImage("test/other", pic, 4, 4, qfalse, qfalse, GL_CLAMP_TO_EDGE);

	stretchPicCommand_t cmd = {};
	cmd.commandId = RC_STRETCH_PIC;
	cmd.image = tr.whiteImage;
	cmd.w = cmd.h = 10;

	QGL_StartRecording();
	RB_StretchPic(&cmd);
	RB_StretchPic(&cmd); // same image: joins the pending surface
	// Two pictures of six indexes each are still waiting together.
	EXPECT_EQ(tess.numIndexes, 12);
	cmd.image = other;
	RB_StretchPic(&cmd); // another: the pending two are drawn first
	QGL_StopRecording();

	int flushes = 0;
	for (const std::string &c : MV_RecordedCalls())
		flushes += c == "RB_EndSurface()";
	EXPECT_EQ(flushes, 1);
	// The third picture alone is left, now under the other image.
	EXPECT_EQ(tess.numIndexes, 6);
	EXPECT_EQ(tess.image, other);
	RB_EndSurface();
}

TEST_F(PictureCmds, StretchPicStartsAgainWhenTheTessellatorIsFull) {
	backEnd.is2D = 1;
	stretchPicCommand_t cmd = {};
	cmd.commandId = RC_STRETCH_PIC;
	cmd.image = tr.whiteImage;
	cmd.w = cmd.h = 1;
	// A picture takes four vertexes, so the first SHADER_MAX_VERTEXES / 4 fill the tessellator
	// exactly. The next one forces a flush, and it and the two after it leave the 12 vertexes
	// checked below. Flushing one picture too early would leave 16.
	for (int i = 0; i < SHADER_MAX_VERTEXES / 4 + 3; i++) {
		RB_StretchPic(&cmd);
		ASSERT_LE(tess.numVertexes, SHADER_MAX_VERTEXES);
		ASSERT_LE(tess.numIndexes, SHADER_MAX_INDEXES);
	}
	EXPECT_EQ(tess.numVertexes, 3 * 4);
	RB_EndSurface();
}

TEST_F(PictureCmds, ScreenshotWritesTheFrameAsBottomUpBgrTga) {
	ClearQuadrants();
	const fs::path file = fs::path(MV_TestHome()) / "basemv" / "screenshots" / "quad.tga";
	screenshotCommand_t cmd = {};
	cmd.commandId = RC_SCREENSHOT;
	cmd.width = 640;
	cmd.height = 480;
	Q_strncpyz(cmd.fileName, "screenshots/quad.tga", sizeof(cmd.fileName));

	MV_CaptureConsole();
	const byte *at = AtOddOffset(cmd);
	EXPECT_EQ(RB_TakeScreenshotCmd(at), at + sizeof(cmd));
	EXPECT_NE(MV_CapturedConsole().find("Wrote " + file.string() + "\n"), std::string::npos);

	const std::string data = MV_ReadFile(file);
	ASSERT_EQ(data.size(), 18u + 640u * 480u * 3u);
	const auto *b = reinterpret_cast<const unsigned char *>(data.data());
	EXPECT_EQ(b[2], 2);                 // uncompressed true colour
	EXPECT_EQ(b[12] | (b[13] << 8), 640);
	EXPECT_EQ(b[14] | (b[15] << 8), 480);
	EXPECT_EQ(b[16], 24);
	EXPECT_EQ(b[17], 0); // bottom row first

	// pixel (x, y from the bottom) in BGR order; the quadrants as cleared
	auto px = [&](int x, int y) {
		const unsigned char *p = b + 18 + (static_cast<size_t>(y) * 640 + x) * 3;
		return p[0] | (p[1] << 8) | (p[2] << 16); // 0xRRGGBB
	};
	EXPECT_EQ(px(0, 0), 0xff0000);
	EXPECT_EQ(px(639, 0), 0x00ff00);
	EXPECT_EQ(px(0, 479), 0x0000ff);
	EXPECT_EQ(px(639, 479), 0xffffff);
	EXPECT_EQ(px(319, 239), 0xff0000);
	EXPECT_EQ(px(320, 240), 0xffffff);
}

TEST_F(PictureCmds, ScreenshotThatCannotBeWrittenSaysSoAndGoesOn) {
	// a folder where the file should be: fails for root as well
	const fs::path dir = fs::path(MV_TestHome()) / "basemv" / "screenshots" / "taken.tga";
	fs::create_directories(dir);
	struct Case {
		const char *what;
		int width, height;
		std::string name;
		const char *message;
	} cases[] = {
	    {"folder in the way", 64, 64, "screenshots/taken.tga", "couldn't write screenshot"},
	    {"empty size", 0, 480, "screenshots/takenx.tga", "bad size"},
	    {"negative size", 64, -1, "screenshots/takeny.tga", "bad size"},
	    {"no name", 64, 64, "", "bad size or name"},
	};
	for (const Case &c : cases) {
		screenshotCommand_t cmd = {};
		cmd.commandId = RC_SCREENSHOT;
		cmd.width = c.width;
		cmd.height = c.height;
		Q_strncpyz(cmd.fileName, c.name.c_str(), sizeof(cmd.fileName));
		MV_CaptureConsole();
		EXPECT_EQ(RB_TakeScreenshotCmd(&cmd), reinterpret_cast<const byte *>(&cmd) + sizeof(cmd)) << c.what;
		EXPECT_NE(MV_CapturedConsole().find(c.message), std::string::npos)
		    << c.what << ": " << MV_CapturedConsole();
		EXPECT_EQ(MV_CapturedConsole().find("Wrote"), std::string::npos) << c.what;
	}
}

TEST_F(PictureCmds, VideoFramesGoToTheCaptureSinkInOrder) {
	const fs::path sink = fs::path(MV_TestHome()) / "basemv" / "videos" / "capture.raw";
	std::vector<byte> buffer(32 * 16 * 4);
	videoFrameCommand_t cmd = {};
	cmd.commandId = RC_VIDEOFRAME;
	cmd.width = 32;
	cmd.height = 16;
	cmd.captureBuffer = buffer.data();

	// the run's first frame replaces what is at the name: a link planted there
	// is replaced, and the file outside the home it points to stays as it was
	char outsideDir[] = "/tmp/mvoutside.XXXXXX";
	ASSERT_NE(mkdtemp(outsideDir), nullptr);
	const fs::path victim = fs::path(outsideDir) / "victim";
	std::ofstream(victim) << "not the client's to write";
	ASSERT_EQ(Com_VideoFramesWritten(), 0) << "the link needs the run's first frame: no other test "
	                                         "of this program may take one";
	fs::create_directories(sink.parent_path());
	fs::remove(sink);
	fs::create_symlink(victim, sink);
	qglClearColor(1, 0, 0, 1);
	qglClear(GL_COLOR_BUFFER_BIT);
	const byte *at = AtOddOffset(cmd);
	EXPECT_EQ(RB_TakeVideoFrameCmd(at), at + sizeof(cmd));
	qglClearColor(0, 0, 1, 1);
	qglClear(GL_COLOR_BUFFER_BIT);
	RB_TakeVideoFrameCmd(&cmd);
	EXPECT_EQ(Com_VideoFramesWritten(), 2);
	EXPECT_FALSE(fs::is_symlink(sink));
	EXPECT_EQ(MV_ReadFile(victim), "not the client's to write");
	fs::remove_all(outsideDir);

	const std::string raw = MV_ReadFile(sink);
	ASSERT_EQ(raw.size(), 2 * buffer.size());
	const auto *frame = reinterpret_cast<const unsigned char *>(raw.data());
	EXPECT_EQ(frame[0] | (frame[1] << 8) | (frame[2] << 16), 0x0000ff); // red, RGBA order
	frame += buffer.size();
	EXPECT_EQ(frame[0] | (frame[1] << 8) | (frame[2] << 16), 0xff0000); // blue
	EXPECT_EQ(memcmp(frame, buffer.data(), buffer.size()), 0);

	// a bad size is skipped, not counted
	cmd.width = -5;
	MV_CaptureConsole();
	RB_TakeVideoFrameCmd(&cmd);
	EXPECT_EQ(Com_VideoFramesWritten(), 2);
	EXPECT_NE(MV_CapturedConsole().find("bad size"), std::string::npos);
}

} // namespace
