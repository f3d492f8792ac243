// The back end's picture commands: stretch picture, screenshot, video frame.
#include <climits>
#include <cstdio>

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

static qboolean RB_WriteTGA(const char *fileName, const byte *rgba, int width, int height) {
	if (width > 0xffff || height > 0xffff)
		return qfalse;
	ri.FS_CreatePath(fileName);
	FILE *f = fopen(fileName, "wb");
	if (!f)
		return qfalse;

	byte header[18] = {};
	header[2] = 2; // uncompressed true colour
	header[12] = static_cast<byte>(width & 255);
	header[13] = static_cast<byte>(width >> 8);
	header[14] = static_cast<byte>(height & 255);
	header[15] = static_cast<byte>(height >> 8);
	header[16] = 24; // bits per pixel; descriptor 0: rows bottom-up, as GL reads them
	qboolean ok = fwrite(header, sizeof(header), 1, f) == 1;

	// one row at a time, RGBA to BGR
	const int rowBytes = width * 3;
	byte *row = static_cast<byte *>(ri.Hunk_AllocateTempMemory(rowBytes));
	for (int y = 0; ok && y < height; y++) {
		const byte *src = rgba + static_cast<size_t>(y) * width * 4;
		for (int x = 0; x < width; x++) {
			row[x * 3 + 0] = src[x * 4 + 2];
			row[x * 3 + 1] = src[x * 4 + 1];
			row[x * 3 + 2] = src[x * 4 + 0];
		}
		ok = fwrite(row, rowBytes, 1, f) == 1;
	}
	ri.Hunk_FreeTempMemory(row);

	if (fclose(f) != 0)
		ok = qfalse;
	return ok;
}

const void *RB_TakeScreenshotCmd(const void *data) {
	const screenshotCommand_t cmd = RB_ReadCommand<screenshotCommand_t>(data);
	const void *next = static_cast<const byte *>(data) + sizeof(cmd);

	if (tess.numIndexes)
		RB_EndSurface();

	char fileName[MAX_OSPATH];
	Q_strncpyz(fileName, cmd.fileName, sizeof(fileName));
	const int bytes = RB_FrameBytes(cmd.width, cmd.height);
	if (!bytes || !fileName[0]) {
		ri.Printf(PRINT_WARNING, "Screenshot of %ix%i to \"%s\" skipped: bad size or name\n",
		          cmd.width, cmd.height, fileName);
		return next;
	}

	byte *rgba = static_cast<byte *>(ri.Hunk_AllocateTempMemory(bytes));
	RB_ReadFrame(cmd.x, cmd.y, cmd.width, cmd.height, rgba);
	const qboolean ok = RB_WriteTGA(fileName, rgba, cmd.width, cmd.height);
	ri.Hunk_FreeTempMemory(rgba);

	if (ok) {
		ri.Printf(PRINT_ALL, "Wrote %s\n", fileName);
	} else {
		// the picture asked for is lost: the run must not end as a success
		ri.Printf(PRINT_WARNING, "^3WARNING: couldn't write screenshot %s\n", fileName);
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
