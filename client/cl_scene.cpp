// The demo world that stands in for a game's map: a dark room with a few
// bright lamps and coloured boxes, and a status bar over it.
#include <cmath>
#include <cstdlib>

#include "client/client.h"

// ---- the room ------------------------------------------------------------------
// World axes: x forward from the viewer, y to the left, z up.
#define ROOM_BACK 512.0f
#define ROOM_FRONT -64.0f
#define ROOM_SIDE 256.0f
#define ROOM_HEIGHT 256.0f
#define EYE_HEIGHT 96.0f
#define FLOOR_TILES 8

#define MAX_SCENE_SURFS 256

static drawSurf_t sceneSurfs[MAX_SCENE_SURFS];
static int numSceneSurfs;

static void CL_AddQuadSurf(const vec3_t corners[4], const byte color[4]) {
	if (numSceneSurfs == MAX_SCENE_SURFS)
		return;
	drawSurf_t *s = &sceneSurfs[numSceneSurfs++];
	*s = {};
	s->numVerts = 4;
	static const float st[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
	for (int i = 0; i < 4; i++) {
		for (int k = 0; k < 3; k++)
			s->xyz[i][k] = corners[i][k];
		s->st[i][0] = st[i][0];
		s->st[i][1] = st[i][1];
	}
	memcpy(s->color, color, 4);
	s->image = nullptr;
}

// A rectangle around centre c spanned by the half-edges u and v; its corners
// run counter-clockwise seen from the side u x v points to.
static void CL_AddRect(const vec3_t c, const vec3_t u, const vec3_t v, const byte color[4]) {
	vec3_t corners[4];
	static const float su[4] = {-1, 1, 1, -1};
	static const float sv[4] = {-1, -1, 1, 1};
	for (int i = 0; i < 4; i++)
		for (int k = 0; k < 3; k++)
			corners[i][k] = c[k] + su[i] * u[k] + sv[i] * v[k];
	CL_AddQuadSurf(corners, color);
}

// A box standing on the floor, turned by yaw degrees about its upright axis;
// its five visible faces point outwards.
static void CL_AddBox(float cx, float cy, float halfX, float halfY, float height, float yaw,
                      const byte color[4]) {
	const float a = yaw * static_cast<float>(M_PI) / 180.0f;
	const float ca = cosf(a), sa = sinf(a);
	const vec3_t fx = {ca, sa, 0};  // the box's own forward axis
	const vec3_t fy = {-sa, ca, 0}; // and its left axis
	const float hz = height * 0.5f;
	const vec3_t up = {0, 0, hz};

	// faces darken a little by the way they face, so the shape reads
	static const float shade[5] = {1.0f, 0.8f, 0.8f, 0.65f, 0.65f};
	byte c[5][4];
	for (int f = 0; f < 5; f++) {
		for (int k = 0; k < 3; k++)
			c[f][k] = static_cast<byte>(color[k] * shade[f]);
		c[f][3] = 255;
	}

	vec3_t centre = {cx, cy, height}, u, v;
	// top
	for (int k = 0; k < 3; k++) {
		u[k] = fx[k] * halfX;
		v[k] = fy[k] * halfY;
	}
	CL_AddRect(centre, u, v, c[0]);
	// the four sides: +x, -x, +y, -y of the box's own axes
	const float sides[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
	for (int s = 0; s < 4; s++) {
		const float ox = sides[s][0], oy = sides[s][1];
		vec3_t n; // outward normal
		for (int k = 0; k < 3; k++)
			n[k] = fx[k] * ox + fy[k] * oy;
		const float half = ox != 0.0f ? halfX : halfY;
		const float across = ox != 0.0f ? halfY : halfX;
		centre[0] = cx + n[0] * half;
		centre[1] = cy + n[1] * half;
		centre[2] = hz;
		// tangent t with t x up along n
		const vec3_t t = {-n[1], n[0], 0};
		for (int k = 0; k < 3; k++)
			u[k] = t[k] * across;
		CL_AddRect(centre, u, up, c[1 + s]);
	}
}

static void CL_BuildRoom(int time) {
	numSceneSurfs = 0;

	static const byte wallBack[4] = {50, 50, 56, 255};
	static const byte wallSide[4] = {42, 42, 47, 255};
	static const byte ceiling[4] = {28, 28, 31, 255};
	static const byte tileA[4] = {36, 33, 30, 255};
	static const byte tileB[4] = {26, 24, 22, 255};

	const float midX = (ROOM_BACK + ROOM_FRONT) * 0.5f;
	const float halfX = (ROOM_BACK - ROOM_FRONT) * 0.5f;
	const float halfZ = ROOM_HEIGHT * 0.5f;

	// walls and ceiling face into the room
	{
		const vec3_t c = {ROOM_BACK, 0, halfZ}, u = {0, -ROOM_SIDE, 0}, v = {0, 0, halfZ};
		CL_AddRect(c, u, v, wallBack);
	}
	{
		const vec3_t c = {midX, ROOM_SIDE, halfZ}, u = {halfX, 0, 0}, v = {0, 0, halfZ};
		CL_AddRect(c, u, v, wallSide);
	}
	{
		const vec3_t c = {midX, -ROOM_SIDE, halfZ}, u = {-halfX, 0, 0}, v = {0, 0, halfZ};
		CL_AddRect(c, u, v, wallSide);
	}
	{
		const vec3_t c = {midX, 0, ROOM_HEIGHT}, u = {0, ROOM_SIDE, 0}, v = {halfX, 0, 0};
		CL_AddRect(c, u, v, ceiling);
	}
	// a chequered floor, so depth reads
	const float tileX = (ROOM_BACK - ROOM_FRONT) / FLOOR_TILES;
	const float tileY = 2.0f * ROOM_SIDE / FLOOR_TILES;
	for (int i = 0; i < FLOOR_TILES; i++) {
		for (int j = 0; j < FLOOR_TILES; j++) {
			const vec3_t c = {ROOM_FRONT + (i + 0.5f) * tileX, -ROOM_SIDE + (j + 0.5f) * tileY, 0};
			const vec3_t u = {tileX * 0.5f, 0, 0}, v = {0, tileY * 0.5f, 0};
			CL_AddRect(c, u, v, ((i + j) & 1) ? tileA : tileB);
		}
	}

	// lamps: a little in front of their wall so they never fight it for depth
	static const byte lampWhite[4] = {255, 255, 250, 255};
	static const byte lampOrange[4] = {255, 140, 40, 255};
	static const byte lampCyan[4] = {60, 230, 255, 255};
	static const byte lampWarm[4] = {255, 246, 224, 255};
	{
		const vec3_t c = {ROOM_BACK - 2, 0, 200}, u = {0, -28, 0}, v = {0, 0, 28};
		CL_AddRect(c, u, v, lampWhite);
	}
	{
		const vec3_t c = {ROOM_BACK - 2, 160, 120}, u = {0, -14, 0}, v = {0, 0, 40};
		CL_AddRect(c, u, v, lampOrange);
	}
	{
		const vec3_t c = {300, -ROOM_SIDE + 2, 150}, u = {-24, 0, 0}, v = {0, 0, 24};
		CL_AddRect(c, u, v, lampCyan);
	}
	{
		const vec3_t c = {250, 0, ROOM_HEIGHT - 2}, u = {0, 40, 0}, v = {16, 0, 0};
		CL_AddRect(c, u, v, lampWarm);
	}

	// the boxes; the blue one turns slowly with the scene's time
	static const byte red[4] = {190, 45, 40, 255};
	static const byte green[4] = {45, 170, 65, 255};
	static const byte blue[4] = {55, 85, 205, 255};
	CL_AddBox(280, 90, 30, 30, 60, 0, red);
	CL_AddBox(375, -110, 25, 30, 80, 20, green);
	CL_AddBox(220, -20, 20, 20, 40, static_cast<float>(time % 36000) * 0.01f, blue);
}

void CL_DrawScene(int time) {
	CL_BuildRoom(time);

	refdef_t fd = {};
	fd.x = 0;
	fd.y = 0;
	re->GetScreenSize(&fd.width, &fd.height);
	// 90 degrees across; the height follows the screen's shape (73.74 at 4:3)
	fd.fov_x = 90.0f;
	const float aspect = fd.width > 0 ? static_cast<float>(fd.height) / fd.width : 0.75f;
	fd.fov_y = 2.0f * atanf(aspect) * 180.0f / static_cast<float>(M_PI);
	fd.vieworg[0] = 0;
	fd.vieworg[1] = 0;
	fd.vieworg[2] = EYE_HEIGHT;
	fd.viewaxis[0][0] = 1; // forward
	fd.viewaxis[1][1] = 1; // left
	fd.viewaxis[2][2] = 1; // up
	fd.time = time;

	re->ClearScene();
	for (int i = 0; i < numSceneSurfs; i++)
		re->AddDrawSurfToScene(&sceneSurfs[i]);
	re->RenderScene(&fd);
}

// ---- the overlay ---------------------------------------------------------------
#define ICON_SIZE 32
#define FONT_CELL_W 8
#define FONT_CELL_H 16
#define FONT_WIDTH 128

static image_t *hudWhite;
static image_t *hudFont;
static image_t *iconHealth;
static image_t *iconArmor;
static image_t *iconAmmo;

// 3x5 digit shapes, one row of three bits per line, top row first
static const byte digitRows[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

static void CL_SetPixel(byte *pic, int width, int x, int y, byte alpha) {
	byte *p = pic + (y * width + x) * 4;
	p[0] = p[1] = p[2] = 255;
	p[3] = alpha;
}

static image_t *CL_MakeIcon(const char *name, int shape) {
	static byte pic[ICON_SIZE * ICON_SIZE * 4];
	memset(pic, 0, sizeof(pic));
	for (int y = 0; y < ICON_SIZE; y++) {
		for (int x = 0; x < ICON_SIZE; x++) {
			const int dx = x * 2 - (ICON_SIZE - 1), dy = y * 2 - (ICON_SIZE - 1); // doubled
			bool on = false;
			if (shape == 0) // a cross
				on = (std::abs(dx) < 10 || std::abs(dy) < 10) && std::abs(dx) < 52 &&
				     std::abs(dy) < 52;
			else if (shape == 1) // a diamond
				on = std::abs(dx) + std::abs(dy) < 54;
			else // a round-nosed cartridge
				on = std::abs(dx) < 18 && dy < 52 && (dy > -28 || dx * dx + (dy + 28) * (dy + 28) < 324);
			if (on)
				CL_SetPixel(pic, ICON_SIZE, x, y, 255);
		}
	}
	return re->RegisterImage(name, pic, ICON_SIZE, ICON_SIZE);
}

static image_t *CL_MakeFont(void) {
	static byte pic[FONT_WIDTH * FONT_CELL_H * 4];
	memset(pic, 0, sizeof(pic));
	for (int d = 0; d < 10; d++) {
		// each bit becomes a 2x2 block, with a margin round the glyph
		for (int row = 0; row < 5; row++) {
			for (int col = 0; col < 3; col++) {
				if (!(digitRows[d][row] & (4 >> col)))
					continue;
				for (int by = 0; by < 2; by++)
					for (int bx = 0; bx < 2; bx++)
						CL_SetPixel(pic, FONT_WIDTH, d * FONT_CELL_W + 1 + col * 2 + bx, 3 + row * 2 + by,
						            255);
			}
		}
	}
	return re->RegisterImage("gfx/hud/digits", pic, FONT_WIDTH, FONT_CELL_H);
}

void CL_RegisterMedia(void) {
	static byte white[8 * 8 * 4];
	memset(white, 255, sizeof(white));
	hudWhite = re->RegisterImage("gfx/hud/white", white, 8, 8);
	hudFont = CL_MakeFont();
	iconHealth = CL_MakeIcon("gfx/hud/health", 0);
	iconArmor = CL_MakeIcon("gfx/hud/armor", 1);
	iconAmmo = CL_MakeIcon("gfx/hud/ammo", 2);
}

// Pictures are placed on a 640x480 virtual screen and stretched to the real one.
static void CL_DrawPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                       image_t *image) {
	int width = 0, height = 0;
	re->GetScreenSize(&width, &height);
	const float sx = width / 640.0f, sy = height / 480.0f;
	re->DrawStretchPic(x * sx, y * sy, w * sx, h * sy, s1, t1, s2, t2, image);
}

static void CL_DrawNumber(float x, float y, int value) {
	char text[16];
	Com_sprintf(text, sizeof(text), "%i", value);
	const float cw = static_cast<float>(FONT_CELL_W) / FONT_WIDTH;
	for (int i = 0; text[i]; i++) {
		const int d = text[i] - '0';
		if (d < 0 || d > 9)
			continue;
		CL_DrawPic(x + i * 16.0f, y, 16, 32, d * cw, 0, (d + 1) * cw, 1, hudFont);
	}
}

void CL_DrawOverlay(void) {
	static const float barColor[4] = {0.10f, 0.12f, 0.16f, 1.0f};
	static const float red[4] = {0.95f, 0.25f, 0.2f, 1.0f};
	static const float blue[4] = {0.35f, 0.55f, 1.0f, 1.0f};
	static const float yellow[4] = {1.0f, 0.85f, 0.3f, 1.0f};
	static const float text[4] = {0.9f, 0.9f, 0.85f, 1.0f};
	const float top = CL_STATUSBAR_TOP;

	// opaque, so nothing of the scene or its glow shows through
	re->SetColor(barColor);
	CL_DrawPic(0, top, 640, 480 - top, 0, 0, 1, 1, hudWhite);

	re->SetColor(red);
	CL_DrawPic(12, top + 4, 32, 32, 0, 0, 1, 1, iconHealth);
	re->SetColor(text);
	CL_DrawNumber(50, top + 4, 100);

	re->SetColor(blue);
	CL_DrawPic(220, top + 4, 32, 32, 0, 0, 1, 1, iconArmor);
	re->SetColor(text);
	CL_DrawNumber(258, top + 4, 50);

	re->SetColor(yellow);
	CL_DrawPic(530, top + 4, 32, 32, 0, 0, 1, 1, iconAmmo);
	re->SetColor(text);
	CL_DrawNumber(568, top + 4, 25);

	re->SetColor(nullptr);
}
