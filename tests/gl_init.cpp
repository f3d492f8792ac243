// Renderer start-up on the real Mesa context: function tables, frame slots,
// console lines, the bloom registration and the context itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <iomanip>
#include <string>

#include "bloom/bloom_local.h"
#include "support/mv_test.h"
#include "renderer/tr_local.h"

namespace {

// Every test leaves the renderer at the suite's defaults so the next starts clean.
class RendererInit : public ::testing::Test {
protected:
	// The variables are read when the renderer starts, so they have to be set back before the
	// restart for it to use them.
	void TearDown() override {
		Cvar_Set("r_maxpolys", "600");
		Cvar_Set("r_maxpolyverts", "3000");
		Cvar_Set("r_smp", "0");
		Cvar_Set("r_maxtexturesize", "0");
		Cvar_Set("r_mode", "-1");
		MV_RendererStart(640, 480);
	}
};

size_t Find(const std::string &text, const char *what) { return text.find(what); }

TEST_F(RendererInit, FunctionTablesHoldTheListedValues) {
	MV_RendererStart(640, 480);
	struct Entry {
		const float *table;
		int index;
		float value;
	};
	const Entry exact[] = {
	    {tr.sinTable, 0, 0.0f},
	    {tr.triangleTable, 255, 0.99609375f},
	    {tr.triangleTable, 256, 1.0f},
	    {tr.triangleTable, 511, 0.00390625f},
	    {tr.triangleTable, 768, -1.0f},
	    {tr.triangleTable, 1023, -0.00390625f},
	    {tr.squareTable, 511, 1.0f},
	    {tr.squareTable, 512, -1.0f},
	    {tr.sawToothTable, 0, 0.0f},
	    {tr.sawToothTable, 1023, 0.9990234375f},
	    {tr.inverseSawToothTable, 0, 1.0f},
	    {tr.inverseSawToothTable, 1023, 0.0009765625f},
	};
	for (const Entry &e : exact)
		EXPECT_EQ(e.table[e.index], e.value) << "index " << e.index;

	// single-precision products 120.0 and 90.08797 degrees; 4 ulps cover libm's last bit
	EXPECT_FLOAT_EQ(tr.sinTable[341], 0.8660254f);
	EXPECT_FLOAT_EQ(tr.sinTable[256], 0.9999988f);
	EXPECT_LT(tr.sinTable[256], 1.0f);
	// 1023 lands on exactly 360 degrees: the double sine of 2*pi, not zero
	EXPECT_LT(tr.sinTable[1023], 0.0f);
	EXPECT_NEAR(tr.sinTable[1023], -2.4492937e-16f, 1e-22f);

	EXPECT_EQ(tr.triangleTable[512], 0.0f);
	EXPECT_TRUE(std::signbit(tr.triangleTable[512]));

	// Around the half period the last bits show the order of operations: the
	// single-precision product i * 0.35190615, widened, times pi/180 in double.
	// Done in double throughout, entry 512 would be -0.00307095563.
	// Nine digits name one single-precision value; compared bit for bit.
	const struct {
		int index;
		float value;
	} sine[] = {{511, 0.00307115261f}, {512, -0.00307088625f}, {513, -0.00921280868f}};
	for (const auto &e : sine)
		EXPECT_EQ(std::bit_cast<uint32_t>(tr.sinTable[e.index]), std::bit_cast<uint32_t>(e.value))
		    << "entry " << e.index << " is " << std::setprecision(9) << tr.sinTable[e.index] << ", not "
		    << e.value;
}

TEST_F(RendererInit, PolygonLimitsAndSlotLayout) {
	struct Case {
		const char *maxPolys, *maxPolyVerts;
		int polys, polyVerts;
	};
	// 600 polygons and 3000 vertexes are lower bounds, applied separately: 599 is raised to 600
	// and 601 stays, while 1000 with 2999 gives 1000 and 3000. Zero and negative settings end at
	// the same bounds.
	const Case cases[] = {
	    {"599", "2999", 600, 3000}, {"0", "0", 600, 3000},     {"-5", "-5", 600, 3000},
	    {"600", "3000", 600, 3000}, {"601", "3001", 601, 3001}, {"1000", "2999", 1000, 3000},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.maxPolys) + " / " + c.maxPolyVerts);
		Cvar_Set("r_maxpolys", c.maxPolys);
		Cvar_Set("r_maxpolyverts", c.maxPolyVerts);
		MV_RendererStart(640, 480);
		EXPECT_EQ(max_polys, c.polys);
		EXPECT_EQ(max_polyverts, c.polyVerts);
		// the settings themselves are left as they are
		EXPECT_STREQ(Cvar_VariableString("r_maxpolys"), c.maxPolys);

		// A slot is a single hunk block holding the backEndData_t, then the polygons, then their
		// vertexes. With 601 polygons of 24 bytes the vertexes begin 14424 bytes after the
		// structure.
		byte *block = reinterpret_cast<byte *>(backEndData[0]);
		ASSERT_NE(block, nullptr);
		EXPECT_EQ(reinterpret_cast<byte *>(backEndData[0]->polys), block + sizeof(backEndData_t));
		EXPECT_EQ(reinterpret_cast<byte *>(backEndData[0]->polyVerts),
		          block + sizeof(backEndData_t) + c.polys * sizeof(srfPoly_t));
		// Without r_smp there is one slot, so the frame index has to stay 0.
		EXPECT_EQ(backEndData[1], nullptr);
		EXPECT_EQ(tr.smpFrame, 0);
	}
}

TEST_F(RendererInit, SmpTakesTwoEqualBlocksAndStartsInSlotOne) {
	MV_RendererStart(640, 480);
	// The baseline comes from a start with the same screen size and limits, so the difference
	// measured later comes from the second slot.
	const int remainingOne = Hunk_MemoryRemaining();

	Cvar_Set("r_smp", "1");
	MV_CaptureConsole();
	MV_RendererStart(640, 480);
	const std::string console = MV_CapturedConsole();
	const int remainingTwo = Hunk_MemoryRemaining();

	ASSERT_NE(backEndData[0], nullptr);
	ASSERT_NE(backEndData[1], nullptr);
	EXPECT_NE(backEndData[0], backEndData[1]);
	// The toggle during start-up moves the index from 0 to 1 once there are two slots.
	EXPECT_EQ(tr.smpFrame, 1);
	for (backEndData_t *slot : backEndData) {
		byte *block = reinterpret_cast<byte *>(slot);
		EXPECT_EQ(reinterpret_cast<byte *>(slot->polys), block + sizeof(backEndData_t));
		EXPECT_EQ(reinterpret_cast<byte *>(slot->polyVerts),
		          block + sizeof(backEndData_t) + 600 * sizeof(srfPoly_t));
	}
	// the second block costs the hunk one more block of the same size; the
	// hunk may round each block up to its alignment
	const long bytes = sizeof(backEndData_t) + 600 * sizeof(srfPoly_t) + 3000 * sizeof(polyVert_t);
	EXPECT_GE(remainingOne - remainingTwo, bytes);
	EXPECT_LT(remainingOne - remainingTwo, bytes + 64);

	// The attempt to run the back end on its own thread fails here, yet both slots above exist:
	// the setting alone decides on them. The positions check that the three lines come in this
	// order.
	const size_t trying = Find(console, "Trying SMP acceleration...\n");
	const size_t disabled = Find(console, "ERROR: SMP support was disabled at compile time\n");
	const size_t failed = Find(console, "...failed.\n");
	ASSERT_NE(trying, std::string::npos);
	ASSERT_NE(disabled, std::string::npos);
	ASSERT_NE(failed, std::string::npos);
	EXPECT_LT(trying, disabled);
	EXPECT_LT(disabled, failed);
}

TEST_F(RendererInit, ConsoleLinesFrameTheStart) {
	MV_CaptureConsole();
	MV_RendererStart(640, 480);
	const std::string console = MV_CapturedConsole();
	const std::string first = "----- R_Init -----\n";
	const std::string last = "----- finished R_Init -----\n";
	const size_t begin = console.find(first);
	ASSERT_NE(begin, std::string::npos);
	ASSERT_GE(console.size(), last.size());
	// Comparing the tail shows that nothing is printed after the closing line, which a plain
	// search would miss.
	EXPECT_EQ(console.substr(console.size() - last.size()), last);
	const size_t shaders = console.find("Initializing Shaders\n");
	EXPECT_GT(shaders, begin);
	EXPECT_LT(shaders, console.size() - last.size());
	// A clean start has no pending GL error to report and, with r_smp at 0, makes no thread
	// attempt.
	EXPECT_EQ(console.find("glGetError()"), std::string::npos);
	EXPECT_EQ(console.find("Trying SMP"), std::string::npos);
}

// The engine services R_Init reaches through ri note themselves in the GL
// call record, so one sequence holds them, the set-up steps and GL.
refimport_t savedImports;
// The text is formatted once and passed on through "%s", so a percent sign in it is not read as a
// format again. Text beyond 1023 characters is cut, in the record and on the console.
void RecordingPrintf(int level, const char *fmt, ...) {
	char text[1024];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(text, sizeof(text), fmt, ap);
	va_end(ap);
	QGL_RecordEngineCall((std::string("Printf ") + text).c_str());
	savedImports.Printf(level, "%s", text);
}
// It forwards to the saved table, not to ri, whose entry points back to this function and would
// recurse without end.
cvar_t *RecordingCvarGet(const char *name, const char *value, int flags) {
	QGL_RecordEngineCall((std::string("Cvar_Get ") + name).c_str());
	return savedImports.Cvar_Get(name, value, flags);
}
void *RecordingHunkAlloc(int size, ha_pref pref) {
	QGL_RecordEngineCall("Hunk_Alloc");
	return savedImports.Hunk_Alloc(size, pref);
}

TEST_F(RendererInit, StepsRunInOrderWithTheBloomBetweenTheVariablesAndTheFrameSlots) {
	// a fresh start, so the record holds R_Init alone
	MV_RendererShutdown();
	// The copy must be taken before the three entries are replaced, as the recording functions
	// forward through it.
	savedImports = ri;
	ri.Printf = RecordingPrintf;
	ri.Cvar_Get = RecordingCvarGet;
	ri.Hunk_Alloc = RecordingHunkAlloc;
	QGL_ClearCalls();
	QGL_StartRecording();
	MV_RendererStart(640, 480);
	QGL_StopRecording();
	ri = savedImports;
	// The names are copied out before the record is cleared below.
	std::vector<std::string> names;
	for (const qglCall_t &c : QGL_Calls())
		names.push_back(c.name);
	QGL_ClearCalls();

	ASSERT_FALSE(names.empty());
	EXPECT_EQ(names.front(), "Printf ----- R_Init -----\n");
	EXPECT_EQ(names.back(), "Printf ----- finished R_Init -----\n");
	// Gives the position of the first match, or names.size() if there is none. A missing step
	// would therefore seem to come last, which is why the loop below first asserts that the step
	// was found.
	auto at = [&](const std::string &name) {
		return std::find(names.begin(), names.end(), name) - names.begin();
	};
	// Neighbours in this list are compared by their first appearance, so other calls may stand
	// between them and later repeats, such as further hunk allocations, do not matter.
	const std::vector<std::string> steps = {
	    "Printf ----- R_Init -----\n",
	    "R_InitFogTable",
	    "R_NoiseInit",
	    "R_Register",
	    "Cvar_Get r_smp",
	    "Cvar_Get r_bloom",
	    "Cvar_Get r_bloom_alpha",
	    "Cvar_Get r_bloom_diamond_size",
	    "Cvar_Get r_bloom_intensity",
	    "Cvar_Get r_bloom_darken",
	    "Cvar_Get r_bloom_sample_size",
	    "Cvar_Get r_bloom_fast_sample",
	    "Hunk_Alloc",
	    "R_ToggleSmpFrame",
	    "InitOpenGL",
	    "R_InitImages",
	    "R_InitShaders",
	    "R_InitSkins",
	    "R_ModelInit",
	    "R_InitFreeType",
	};
	for (size_t i = 1; i < steps.size(); i++) {
		SCOPED_TRACE(steps[i - 1] + " before " + steps[i]);
		ASSERT_LT(at(steps[i]), static_cast<long>(names.size()));
		EXPECT_LT(at(steps[i - 1]), at(steps[i]));
	}
	// the seven bloom variables come as one block, straight after the
	// renderer's own registration and straight before the first frame slot
	const long bloom = at("Cvar_Get r_bloom");
	// Seven entries without a gap put the last one at the position of the first plus 6.
	EXPECT_EQ(at("Cvar_Get r_bloom_fast_sample"), bloom + 6);
	// Starts one past R_Register and skips the Cvar_Get entries. The first other call must be the
	// slot allocation, at bloom + 7, so no step may slip in between the variables and the slots.
	const auto afterVars = std::find_if(names.begin() + at("R_Register") + 1, names.end(),
	                                    [](const std::string &s) { return s.rfind("Cvar_Get ", 0) != 0; });
	ASSERT_NE(afterVars, names.end());
	EXPECT_EQ(*afterVars, "Hunk_Alloc");
	EXPECT_EQ(afterVars - names.begin(), bloom + 7);
	// the one error query comes after the fonts and right before the last line
	const size_t n = names.size();
	// Guards names[n - 2]: n is unsigned and would wrap on a shorter record.
	ASSERT_GE(n, 2u);
	EXPECT_EQ(names[n - 2], "glGetError");
	EXPECT_LT(at("R_InitFreeType"), static_cast<long>(n - 2));
}

TEST_F(RendererInit, PendingGLErrorIsReportedOnceAndTheStartGoesOn) {
	MV_RendererStart(640, 480);
	// keep the context, so nothing between here and R_Init's end reads the error
	RE_Shutdown(qfalse);
	Hunk_Clear();
	// 0xFFFF is no GL capability, so this raises GL_INVALID_ENUM, 0x500. GL keeps the error until
	// something asks for it, which lets it survive until the query at the end of R_Init.
	qglEnable(0xFFFF);
	MV_CaptureConsole();
	RE_BeginRegistration();
	const std::string console = MV_CapturedConsole();
	EXPECT_NE(console.find("glGetError() = 0x500\n"), std::string::npos) << console;
	const std::string last = "----- finished R_Init -----\n";
	EXPECT_EQ(console.substr(console.size() - last.size()), last);
	// The query in R_Init has taken the error away, so it cannot be reported again later.
	EXPECT_EQ(qglGetError(), static_cast<GLenum>(GL_NO_ERROR));
	EXPECT_TRUE(tr.registered);
}

TEST_F(RendererInit, BloomRegistrationDefaultsAndClearedStateAfterEveryStart) {
	MV_RendererStart(640, 480);
	struct Var {
		cvar_t *handle;
		const char *name, *value;
		int flags;
	};
	// The two sample settings are latched as well as archived; the other five carry no latch.
	const Var vars[] = {
	    {r_bloom, "r_bloom", "0", CVAR_ARCHIVE},
	    {r_bloom_alpha, "r_bloom_alpha", "0.3", CVAR_ARCHIVE},
	    {r_bloom_diamond_size, "r_bloom_diamond_size", "8", CVAR_ARCHIVE},
	    {r_bloom_intensity, "r_bloom_intensity", "1.3", CVAR_ARCHIVE},
	    {r_bloom_darken, "r_bloom_darken", "4", CVAR_ARCHIVE},
	    {r_bloom_sample_size, "r_bloom_sample_size", "128", CVAR_ARCHIVE | CVAR_LATCH},
	    {r_bloom_fast_sample, "r_bloom_fast_sample", "0", CVAR_ARCHIVE | CVAR_LATCH},
	};
	for (const Var &v : vars) {
		ASSERT_NE(v.handle, nullptr) << v.name;
		EXPECT_EQ(v.handle, Cvar_FindVar(v.name));
		EXPECT_STREQ(v.handle->string, v.value) << v.name;
		// The mask leaves out the flag bits this test makes no statement about.
		EXPECT_EQ(v.handle->flags & (CVAR_ARCHIVE | CVAR_LATCH), v.flags) << v.name;
	}

	// a restart after a frame in which the pass had run
	bloomState.started = 1;
	bloomState.screen.image = tr.whiteImage;
	bloomState.effect.image = tr.defaultImage;
	bloomState.screen.width = 1024;
	bloomState.work.height = 96;
	bloomState.effect.maxS = 0.5f;
	backEnd.sceneDrawn = backEnd.bloomRun = backEnd.is2D = 1;
	cvar_t *const before = r_bloom;
	MV_RendererStart(800, 600);
	const bloomState_t zero{};
	// Comparing the whole structure also covers fields that are not marked above.
	EXPECT_EQ(memcmp(&bloomState, &zero, sizeof(zero)), 0);
	EXPECT_EQ(backEnd.sceneDrawn, 0);
	EXPECT_EQ(backEnd.bloomRun, 0);
	EXPECT_EQ(backEnd.is2D, 0);
	// The variable outlives the renderer: registering it again yields the same record, so the
	// handle does not change.
	EXPECT_EQ(r_bloom, before);
}

TEST_F(RendererInit, ConstantColourIsOpaqueWhiteAfterEachStart) {
	// Filled with 7 so that white bytes after the start must have been written by it and not by an
	// earlier one.
	memset(tess.constantColor255, 7, sizeof(tess.constantColor255));
	tess.numIndexes = 12;
	MV_RendererStart(640, 480);
	const byte *bytes = &tess.constantColor255[0][0];
	for (size_t i = 0; i < sizeof(tess.constantColor255); i++)
		ASSERT_EQ(bytes[i], 255) << "byte " << i;
	EXPECT_EQ(tess.numIndexes, 0);
}

// A slot size beyond 32 bits must reach the hunk as too big, never wrapped:
// 178956971 polygons of 24 bytes are 2^32 + 8 bytes, which would wrap to a
// block that the hunk could give.
TEST_F(RendererInit, HugePolygonLimitFailsInTheHunk) {
	// 178956971 * 24 is 4294967304, eight more than 2^32. With another polygon size this count
	// might no longer wrap to a small block, and the case would test nothing.
	static_assert(sizeof(srfPoly_t) == 24, "the wrap case below is sized for 24-byte polygons");
	for (const char *huge : {"2147483647", "178956971"}) {
		SCOPED_TRACE(huge);
		MV_RendererStart(640, 480);
		// R_Init is called directly below, so the renderer has to be down first.
		MV_RendererShutdown();
		Cvar_Set("r_maxpolys", huge);
		mv_fatalMessage.clear();
		EXPECT_TRUE(MV_CATCH_FATAL(R_Init()));
		// The size reaches the hunk held at the largest int, 2147483647, for both settings, rather
		// than as the 8 bytes a wrapped product would leave from the polygons.
		EXPECT_NE(mv_fatalMessage.find("Hunk_Alloc failed on 2147483647"), std::string::npos)
		    << mv_fatalMessage;
		// Set back inside the loop, because the next round begins with a normal start that would
		// fail on the huge value.
		Cvar_Set("r_maxpolys", "600");
	}
}

TEST_F(RendererInit, ScreenSizeAndLargestTexture) {
	struct Case {
		const char *mode, *width, *height, *maxTexture;
		int vidWidth, vidHeight;
	};
	// The custom size counts for mode -1 alone; modes 3, 4 and 6 ignore the 1x1 given beside them.
	// A zero, negative or far too large custom side falls back to 640x480, and so does the unknown
	// mode 99.
	const Case cases[] = {
	    {"3", "1", "1", "0", 640, 480},     {"4", "1", "1", "0", 800, 600},
	    {"6", "1", "1", "256", 1024, 768},  {"-1", "320", "200", "0", 320, 200},
	    {"-1", "0", "480", "0", 640, 480},  {"-1", "640", "-3", "0", 640, 480},
	    {"-1", "99999", "480", "0", 640, 480}, {"99", "1", "1", "0", 640, 480},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.mode) + " " + c.width + "x" + c.height);
		MV_RendererShutdown();
		Cvar_Set("r_mode", c.mode);
		Cvar_Set("r_customwidth", c.width);
		Cvar_Set("r_customheight", c.height);
		Cvar_Set("r_maxtexturesize", c.maxTexture);
		// Called directly instead of through MV_RendererStart, which takes a size of its own and
		// would get in the way of the settings under test.
		RE_BeginRegistration();
		EXPECT_EQ(glConfig.vidWidth, c.vidWidth);
		EXPECT_EQ(glConfig.vidHeight, c.vidHeight);
		GLint driverMax = 0;
		qglGetIntegerv(GL_MAX_TEXTURE_SIZE, &driverMax);
		// A positive r_maxtexturesize takes the place of the driver's limit; 0 leaves that limit
		// in force.
		EXPECT_EQ(glConfig.maxTextureSize, atoi(c.maxTexture) > 0 ? atoi(c.maxTexture) : driverMax);
		EXPECT_EQ(glConfig.stencilBits, 8);
		EXPECT_EQ(glConfig.depthBits, 24);
		// the surface really has the size: a pixel at the far corner reads back
		qglClearColor(0, 1, 0, 1);
		qglClear(GL_COLOR_BUFFER_BIT);
		// GL counts rows from the bottom, so this is the top right pixel. Index 1 below is its
		// green byte, which the clear set to full.
		const std::vector<unsigned char> px = MV_ReadPixels(c.vidWidth - 1, c.vidHeight - 1, 1, 1);
		EXPECT_EQ(px[1], 255);
	}
}

TEST_F(RendererInit, ShutdownWithWindowClearsTheConfiguration) {
	MV_RendererStart(640, 480);
	// Unlike the qfalse used elsewhere, qtrue gives up the window too, so the stored configuration
	// must go back to zero.
	RE_Shutdown(qtrue);
	EXPECT_EQ(glConfig.vidWidth, 0);
	EXPECT_EQ(glConfig.maxTextureSize, 0);
	EXPECT_FALSE(tr.registered);
	Hunk_Clear();
	RE_BeginRegistration();
	// The size settings outlive the shutdown, so the new start arrives at the same width again.
	EXPECT_EQ(glConfig.vidWidth, 640);
}

} // namespace
