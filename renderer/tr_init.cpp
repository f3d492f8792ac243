// The renderer's start-up sequence.
#include <climits>
#include <cmath>
#include <cstdint>

#include "bloom/bloom.h"
#include "renderer/tr_local.h"

static void R_InitFunctionTables(void) {
	for (int i = 0; i < FUNCTABLE_SIZE; i++) {
		const float x = static_cast<float>(i);
		// The product stays single precision before it is widened: entry 1023
		// then lands on exactly 360 degrees, whose double sine is a tiny negative.
		const float degrees = x * 0.35190615f;
		tr.sinTable[i] = static_cast<float>(std::sin(static_cast<double>(degrees) * 0.017453292519943295));
		tr.squareTable[i] = i < FUNCTABLE_SIZE / 2 ? 1.0f : -1.0f;
		const float saw = x * 0.0009765625f;
		tr.sawToothTable[i] = saw;
		tr.inverseSawToothTable[i] = 1.0f - saw;
		if (i < FUNCTABLE_SIZE / 4)
			tr.triangleTable[i] = x * 0.00390625f;
		else if (i < FUNCTABLE_SIZE / 2)
			tr.triangleTable[i] = 1.0f - tr.triangleTable[i - FUNCTABLE_SIZE / 4];
		else
			tr.triangleTable[i] = -tr.triangleTable[i - FUNCTABLE_SIZE / 2];
	}
}

// A block too big for the allocator's signed 32-bit size asks for INT_MAX,
// so the hunk refuses it with its own message instead of a wrapped size.
static int R_FrameSlotBytes(void) {
	const int64_t bytes = static_cast<int64_t>(sizeof(backEndData_t)) +
	                      static_cast<int64_t>(max_polys) * static_cast<int64_t>(sizeof(srfPoly_t)) +
	                      static_cast<int64_t>(max_polyverts) * static_cast<int64_t>(sizeof(polyVert_t));
	return bytes > INT_MAX ? INT_MAX : static_cast<int>(bytes);
}

static backEndData_t *R_AllocFrameSlot(void) {
	byte *block = static_cast<byte *>(ri.Hunk_Alloc(R_FrameSlotBytes(), h_low));
	backEndData_t *slot = reinterpret_cast<backEndData_t *>(block);
	slot->polys = reinterpret_cast<srfPoly_t *>(block + sizeof(backEndData_t));
	slot->polyVerts = reinterpret_cast<polyVert_t *>(
	    block + sizeof(backEndData_t) + static_cast<size_t>(max_polys) * sizeof(srfPoly_t));
	return slot;
}

void R_Init(void) {
	ri.Printf(PRINT_ALL, "----- R_Init -----\n");

	tr = {};
	backEnd = {};
	tess = {};

	memset(tess.constantColor255, 255, sizeof(tess.constantColor255));

	R_InitFunctionTables();

	R_InitFogTable();
	R_NoiseInit();
	R_Register();

	R_BloomRegister();

	max_polys = r_maxpolys->integer > 599 ? r_maxpolys->integer : 600;
	max_polyverts = r_maxpolyverts->integer > 2999 ? r_maxpolyverts->integer : 3000;
	backEndData[0] = R_AllocFrameSlot();
	backEndData[1] = r_smp->integer ? R_AllocFrameSlot() : nullptr;

	R_ToggleSmpFrame();

	InitOpenGL();
	R_InitImages();
	R_InitShaders();
	R_InitSkins();
	R_ModelInit();
	R_InitFreeType();

	const GLenum err = qglGetError();
	if (err != GL_NO_ERROR)
		ri.Printf(PRINT_ALL, "glGetError() = 0x%x\n", err);

	ri.Printf(PRINT_ALL, "----- finished R_Init -----\n");
}
