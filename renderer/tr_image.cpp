// The image registry: every texture of the renderer, created through
// R_CreateImage and freed all at once at shutdown.
#include <cstdint>
#include <cstdlib>

#include "renderer/tr_local.h"

// Images live in a static pool beside tr.images; R_Init's zeroing of tr
// empties the registry, and the pool is reused from its start.
static image_t imagePool[MAX_DRAWIMAGES];

// The smallest power of two not below n; sizes beyond 2^30 stop there,
// where the halving to the largest texture size takes over.
static int R_UploadSize(int n) {
	int p = 1;
	while (p < n && p < (1 << 30))
		p <<= 1;
	return p;
}

// Nearest-texel resample of an RGBA picture; enough for the engine's own
// images, which are either powers of two already or solid colours.
static byte *R_ResamplePicture(const byte *pic, int width, int height, int outWidth, int outHeight) {
	byte *out = static_cast<byte *>(malloc(static_cast<size_t>(outWidth) * outHeight * 4));
	if (!out)
		return nullptr;
	for (int y = 0; y < outHeight; y++) {
		const size_t sy = static_cast<size_t>(static_cast<int64_t>(y) * height / outHeight);
		for (int x = 0; x < outWidth; x++) {
			const size_t sx = static_cast<size_t>(static_cast<int64_t>(x) * width / outWidth);
			memcpy(out + (static_cast<size_t>(y) * outWidth + x) * 4,
			       pic + (sy * static_cast<size_t>(width) + sx) * 4, 4);
		}
	}
	return out;
}

static qboolean R_PictureHasAlpha(const byte *pic, int width, int height) {
	if (!pic)
		return qtrue; // contents unknown: keep a channel for whatever is copied in later
	const size_t count = static_cast<size_t>(width) * height;
	for (size_t i = 0; i < count; i++)
		if (pic[i * 4 + 3] != 255)
			return qtrue;
	return qfalse;
}

image_t *R_CreateImage(const char *name, const byte *pic, int width, int height, qboolean mipmap,
                       qboolean allowPicmip, int wrapClampMode) {
	if (!name || !name[0])
		ri.Error(ERR_DROP, "R_CreateImage: image without a name\n");
	if (strlen(name) >= MAX_QPATH)
		ri.Error(ERR_DROP, "R_CreateImage: \"%s\" is too long\n", name);
	if (width < 1 || height < 1)
		ri.Error(ERR_DROP, "R_CreateImage: \"%s\" has a bad size %i x %i\n", name, width, height);
	if (tr.numImages >= MAX_DRAWIMAGES)
		ri.Error(ERR_FATAL, "R_CreateImage: MAX_DRAWIMAGES hit\n");

	int uploadWidth = R_UploadSize(width);
	int uploadHeight = R_UploadSize(height);
	if (allowPicmip && r_picmip && r_picmip->integer > 0) {
		const int picmip = r_picmip->integer > 30 ? 30 : r_picmip->integer;
		uploadWidth = uploadWidth >> picmip > 0 ? uploadWidth >> picmip : 1;
		uploadHeight = uploadHeight >> picmip > 0 ? uploadHeight >> picmip : 1;
	}
	if (glConfig.maxTextureSize > 0) {
		while (uploadWidth > glConfig.maxTextureSize)
			uploadWidth >>= 1;
		while (uploadHeight > glConfig.maxTextureSize)
			uploadHeight >>= 1;
	}

	const byte *data = pic;
	byte *resampled = nullptr;
	if (pic && (uploadWidth != width || uploadHeight != height)) {
		resampled = R_ResamplePicture(pic, width, height, uploadWidth, uploadHeight);
		if (!resampled)
			ri.Error(ERR_DROP, "R_CreateImage: no memory to resample \"%s\"\n", name);
		data = resampled;
	}

	image_t *image = &imagePool[tr.numImages];
	*image = {};
	tr.images[tr.numImages++] = image;
	Q_strncpyz(image->imgName, name, sizeof(image->imgName));
	image->width = width;
	image->height = height;
	image->uploadWidth = uploadWidth;
	image->uploadHeight = uploadHeight;
	// one level only: the renderer draws its images near their own size
	image->mipmap = mipmap;
	image->allowPicmip = allowPicmip;
	image->wrapClampMode = wrapClampMode;
	image->internalFormat = R_PictureHasAlpha(data, uploadWidth, uploadHeight) ? GL_RGBA8 : GL_RGB8;
	qglGenTextures(1, &image->texnum);

	GL_Bind(image);
	qglTexImage2D(GL_TEXTURE_2D, 0, image->internalFormat, uploadWidth, uploadHeight, 0, GL_RGBA,
	              GL_UNSIGNED_BYTE, data);
	qglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
	qglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
	qglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrapClampMode);
	qglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrapClampMode);

	free(resampled);
	return image;
}

image_t *R_FindImage(const char *name) {
	if (!name)
		return nullptr;
	for (int i = tr.numImages - 1; i >= 0; i--)
		if (!strcmp(tr.images[i]->imgName, name))
			return tr.images[i];
	return nullptr;
}

#define DEFAULT_SIZE 16

void R_InitImages(void) {
	QGL_RecordEngineCall("R_InitImages");
	memset(tr.images, 0, sizeof(tr.images));
	tr.numImages = 0;

	// a grey checker with a light border, plain to spot where an image is missing
	byte defaultPic[DEFAULT_SIZE][DEFAULT_SIZE][4];
	for (int y = 0; y < DEFAULT_SIZE; y++) {
		for (int x = 0; x < DEFAULT_SIZE; x++) {
			const bool border = x == 0 || y == 0 || x == DEFAULT_SIZE - 1 || y == DEFAULT_SIZE - 1;
			const byte v = border ? 255 : (((x >> 2) ^ (y >> 2)) & 1) ? 96 : 32;
			defaultPic[y][x][0] = defaultPic[y][x][1] = defaultPic[y][x][2] = v;
			defaultPic[y][x][3] = 255;
		}
	}
	tr.defaultImage = R_CreateImage("*default", &defaultPic[0][0][0], DEFAULT_SIZE, DEFAULT_SIZE,
	                                qtrue, qfalse, GL_REPEAT);

	byte whitePic[8][8][4];
	memset(whitePic, 255, sizeof(whitePic));
	tr.whiteImage = R_CreateImage("*white", &whitePic[0][0][0], 8, 8, qfalse, qfalse, GL_REPEAT);
}

// imagelist: every registered image with its size on the GL side
void R_ImageList_f(void) {
	long long texels = 0;
	for (int i = 0; i < tr.numImages; i++) {
		const image_t *image = tr.images[i];
		if (!image)
			continue;
		texels += static_cast<long long>(image->uploadWidth) * image->uploadHeight;
		ri.Printf(PRINT_ALL, "%4i: %5ix%-5i %-4s %s\n", i, image->uploadWidth, image->uploadHeight,
		          image->internalFormat == GL_RGB8 ? "RGB" : "RGBA", image->imgName);
	}
	ri.Printf(PRINT_ALL, "---------\n");
	ri.Printf(PRINT_ALL, "%lli total texels (not including mipmaps)\n", texels);
	ri.Printf(PRINT_ALL, "%i total images\n", tr.numImages);
}

void R_DeleteTextures(void) {
	// without a context there is nothing left to delete: its textures went with it
	if (glConfig.vidWidth) {
		for (int i = 0; i < tr.numImages; i++) {
			if (tr.images[i] && tr.images[i]->texnum)
				qglDeleteTextures(1, &tr.images[i]->texnum);
		}
	}
	memset(tr.images, 0, sizeof(tr.images));
	tr.numImages = 0;
	tr.defaultImage = nullptr;
	tr.whiteImage = nullptr;
	// deleting a bound texture unbinds it, and its name may come back for a
	// new one: the binding record must not claim it is still current
	memset(glState.currenttextures, 0, sizeof(glState.currenttextures));
}

void GL_Bind(image_t *image) {
	if (!image) {
		ri.Printf(PRINT_WARNING, "^3WARNING: GL_Bind: NULL image\n");
		image = tr.defaultImage;
		if (!image)
			return;
	}
	QGL_RecordEngineCallArgs("GL_Bind", {static_cast<double>(image->texnum)});
	const int texnum = static_cast<int>(image->texnum);
	if (glState.currenttextures[glState.currenttmu] != texnum) {
		glState.currenttextures[glState.currenttmu] = texnum;
		qglBindTexture(GL_TEXTURE_2D, image->texnum);
	}
}

// The image overview (r_showImages): every image in a grid over the screen.
void RB_ShowImages(void) {
	QGL_RecordEngineCall("RB_ShowImages");

	if (!backEnd.is2D)
		RB_SetGL2D();

	qglClear(GL_COLOR_BUFFER_BIT);
	qglFinish();

	const int start = ri.Milliseconds();
	const float w = glConfig.vidWidth / 20.0f;
	const float h = glConfig.vidHeight / 15.0f;
	qglColor4f(1.0f, 1.0f, 1.0f, 1.0f);
	for (int i = 0; i < tr.numImages && i < MAX_DRAWIMAGES; i++) {
		image_t *image = tr.images[i];
		if (!image)
			continue;
		const float x = (i % 20) * w;
		const float y = static_cast<float>(i / 20) * h;
		GL_Bind(image);
		qglBegin(GL_QUADS);
		qglTexCoord2f(0, 0);
		qglVertex2f(x, y);
		qglTexCoord2f(1, 0);
		qglVertex2f(x + w, y);
		qglTexCoord2f(1, 1);
		qglVertex2f(x + w, y + h);
		qglTexCoord2f(0, 1);
		qglVertex2f(x, y + h);
		qglEnd();
	}
	qglFinish();
	const int end = ri.Milliseconds();

	ri.Printf(PRINT_ALL, "%i msec to draw all images\n",
	          static_cast<int>(static_cast<uint32_t>(end) - static_cast<uint32_t>(start)));
}
