// The video capture sink: raw RGBA frames, bottom row first, back to back.
// The file starts afresh with the first frame of a run.
#include "engine/qcommon.h"

#include <cstdio>

static int videoFramesWritten;
static qboolean videoSinkOpened;

void Com_WriteVideoFrame(const byte *rgba, int bytes) {
	const char *path = FS_BuildOSPath("videos/capture.raw");
	if (!path)
		return;
	FS_CreatePath(path);
	FILE *f = fopen(path, videoSinkOpened ? "ab" : "wb");
	if (!f) {
		Com_Printf("^3WARNING: couldn't write video frame to %s\n", path);
		return;
	}
	videoSinkOpened = qtrue;
	const bool ok = fwrite(rgba, bytes, 1, f) == 1;
	if (fclose(f) != 0 || !ok) {
		Com_Printf("^3WARNING: couldn't write video frame to %s\n", path);
		return;
	}
	videoFramesWritten++;
}

int Com_VideoFramesWritten(void) { return videoFramesWritten; }
