// The back end's picture commands: stretch picture, screenshot, video frame.
#include <climits>
#include <cstdio>
#include <cstring>

#include "renderer/tr_local.h"

static const unsigned long RB_PIC_STATE =
    GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA | GLS_DEPTHTEST_DISABLE;

const void *RB_StretchPic(const void *data) {
	QGL_RecordEngineCall("RB_StretchPic");
	const stretchPicCommand_t cmd = RB_ReadCommand<stretchPicCommand_t>(data);
	image_t *image = cmd.image ? cmd.image : tr.whiteImage;

	if (!backEnd.is2D)
		RB_SetGL2D();

	if (tess.numIndexes && (tess.image != image || tess.stateBits != RB_PIC_STATE))
		RB_EndSurface();
	// a full tessellator is drawn and started again rather than overrun
	if (tess.numIndexes &&
	    (tess.numVertexes + 4 > SHADER_MAX_VERTEXES || tess.numIndexes + 6 > SHADER_MAX_INDEXES))
		RB_EndSurface();
	if (!tess.numIndexes)
		RB_BeginSurface(image, RB_PIC_STATE);

	const int v = tess.numVertexes;
	const int i = tess.numIndexes;
	tess.numVertexes += 4;
	tess.numIndexes += 6;

	// two triangles, 3-0-2 and 2-0-1, over the corners in the order
	// top-left, top-right, bottom-right, bottom-left
	tess.indexes[i + 0] = v + 3;
	tess.indexes[i + 1] = v + 0;
	tess.indexes[i + 2] = v + 2;
	tess.indexes[i + 3] = v + 2;
	tess.indexes[i + 4] = v + 0;
	tess.indexes[i + 5] = v + 1;

	const float xs[4] = {cmd.x, cmd.x + cmd.w, cmd.x + cmd.w, cmd.x};
	const float ys[4] = {cmd.y, cmd.y, cmd.y + cmd.h, cmd.y + cmd.h};
	const float ss[4] = {cmd.s1, cmd.s2, cmd.s2, cmd.s1};
	const float ts[4] = {cmd.t1, cmd.t1, cmd.t2, cmd.t2};
	for (int k = 0; k < 4; k++) {
		tess.xyz[v + k][0] = xs[k];
		tess.xyz[v + k][1] = ys[k];
		tess.xyz[v + k][2] = 0.0f;
		tess.xyz[v + k][3] = 1.0f;
		tess.texCoords[v + k][0] = ss[k];
		tess.texCoords[v + k][1] = ts[k];
		memcpy(tess.vertexColors[v + k], backEnd.color2D, sizeof(color4ub_t));
	}

	return static_cast<const byte *>(data) + sizeof(cmd);
}

// The frame just finished, read after the swap that showed it (the screenshot
// and video-frame lists follow the swap-buffers list). The pbuffer has one
// buffer. For a window GL_BACK too: Mesa's software drivers swap by copying,
// so the back buffer still holds the frame, while their front buffer reads
// back as black.
static void RB_ReadFrame(int x, int y, int width, int height, byte *rgba) {
	qglReadBuffer(GL_BACK);
	qglPixelStorei(GL_PACK_ALIGNMENT, 1);
	qglReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
	qglPixelStorei(GL_PACK_ALIGNMENT, 4);
}

// width * height * 4 as an int, or 0 when the size is empty or too large
static int RB_FrameBytes(int width, int height) {
	if (width <= 0 || height <= 0)
		return 0;
	if (static_cast<long long>(width) * height > INT_MAX / 4)
		return 0;
	return width * height * 4;
}

#define TGA_HEADER_BYTES 18

// The frame as an uncompressed 24-bit TGA, bottom row first as GL reads it,
// made in place in the buffer that holds the header's room and then the
// RGBA pixels: each BGR pixel lands at or before the pixel it comes from.
static int RB_MakeTGA(byte *file, int width, int height) {
	byte *header = file;
	memset(header, 0, TGA_HEADER_BYTES);
	header[2] = 2; // uncompressed true colour
	header[12] = static_cast<byte>(width & 255);
	header[13] = static_cast<byte>(width >> 8);
	header[14] = static_cast<byte>(height & 255);
	header[15] = static_cast<byte>(height >> 8);
	header[16] = 24; // bits per pixel; descriptor 0: rows bottom-up
	byte *pixels = file + TGA_HEADER_BYTES;
	const size_t count = static_cast<size_t>(width) * height;
	for (size_t i = 0; i < count; i++) {
		const byte r = pixels[i * 4 + 0], g = pixels[i * 4 + 1], b = pixels[i * 4 + 2];
		pixels[i * 3 + 0] = b;
		pixels[i * 3 + 1] = g;
		pixels[i * 3 + 2] = r;
	}
	return TGA_HEADER_BYTES + static_cast<int>(count * 3);
}

const void *RB_TakeScreenshotCmd(const void *data) {
	const screenshotCommand_t cmd = RB_ReadCommand<screenshotCommand_t>(data);
	const void *next = static_cast<const byte *>(data) + sizeof(cmd);

	if (tess.numIndexes)
		RB_EndSurface();

	char qpath[MAX_QPATH];
	Q_strncpyz(qpath, cmd.fileName, sizeof(qpath));
	const int bytes = RB_FrameBytes(cmd.width, cmd.height);
	if (!bytes || bytes > INT_MAX - TGA_HEADER_BYTES || cmd.width > 0xffff ||
	    cmd.height > 0xffff || !qpath[0]) {
		ri.Printf(PRINT_WARNING, "Screenshot of %ix%i to \"%s\" skipped: bad size or name\n",
		          cmd.width, cmd.height, qpath);
		return next;
	}

	byte *file = static_cast<byte *>(ri.Hunk_AllocateTempMemory(TGA_HEADER_BYTES + bytes));
	RB_ReadFrame(cmd.x, cmd.y, cmd.width, cmd.height, file + TGA_HEADER_BYTES);
	const int err = ri.FS_WriteFile(qpath, file, RB_MakeTGA(file, cmd.width, cmd.height));
	ri.Hunk_FreeTempMemory(file);

	const char *ospath = ri.FS_BuildOSPath(qpath);
	if (!err) {
		ri.Printf(PRINT_ALL, "Wrote %s\n", ospath ? ospath : qpath);
	} else {
		// the picture asked for is lost: the run must not end as a success
		ri.Printf(PRINT_WARNING, "^3WARNING: couldn't write screenshot %s: %s\n",
		          ospath ? ospath : qpath, strerror(err));
		ri.SetExitStatus(1);
	}
	return next;
}

const void *RB_TakeVideoFrameCmd(const void *data) {
	const videoFrameCommand_t cmd = RB_ReadCommand<videoFrameCommand_t>(data);
	const void *next = static_cast<const byte *>(data) + sizeof(cmd);

	if (tess.numIndexes)
		RB_EndSurface();

	const int bytes = RB_FrameBytes(cmd.width, cmd.height);
	if (!bytes) {
		ri.Printf(PRINT_WARNING, "Video frame of %ix%i skipped: bad size\n", cmd.width,
		          cmd.height);
		return next;
	}

	// without a buffer of the caller's the frame passes through temporary memory
	byte *rgba = cmd.captureBuffer;
	if (!rgba)
		rgba = static_cast<byte *>(ri.Hunk_AllocateTempMemory(bytes));
	RB_ReadFrame(0, 0, cmd.width, cmd.height, rgba);
	ri.WriteVideoFrame(rgba, bytes);
	if (rgba != cmd.captureBuffer)
		ri.Hunk_FreeTempMemory(rgba);
	return next;
}
