// The video capture sink: raw RGBA frames, bottom row first, back to back.
// The run's first frame replaces an earlier capture whole; later frames are
// added to the end, and a frame that cannot be written whole is cut off
// again, so the file only ever holds whole frames.
#include "engine/qcommon.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#define VIDEO_PATH BASEGAME "/videos/capture.raw"

static int videoFramesWritten;
static int videoFd = -1;
static off_t videoBytes;

static int Com_StartVideoFile(const byte *rgba, int bytes) {
	const int err = FS_ReplaceFile(VIDEO_PATH, rgba, static_cast<size_t>(bytes), &videoFd);
	if (!err)
		videoBytes = bytes;
	return err;
}

void Com_WriteVideoFrame(const byte *rgba, int bytes) {
	int err;
	if (videoFd < 0) {
		err = Com_StartVideoFile(rgba, bytes);
	} else {
		err = FS_WriteAll(videoFd, rgba, static_cast<size_t>(bytes));
		if (err) {
			if (ftruncate(videoFd, videoBytes) != 0 || lseek(videoFd, videoBytes, SEEK_SET) < 0)
				Com_Printf("^3WARNING: could not cut the part of a frame off %s/%s: %s\n",
				           FS_HomePath(), VIDEO_PATH, strerror(errno));
		} else {
			videoBytes += bytes;
		}
	}
	if (err) {
		Com_Printf("^3WARNING: couldn't write video frame to %s/%s: %s\n", FS_HomePath(),
		           VIDEO_PATH, strerror(err));
		return;
	}
	videoFramesWritten++;
}

int Com_VideoFramesWritten(void) { return videoFramesWritten; }
