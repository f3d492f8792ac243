// Cost of one bloom pass on the headless Mesa context, beside the floor that
// any full-screen post-process of its kind pays: one full-screen copy into a
// texture and one full-screen textured additive quad.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "bloom/bloom_local.h"
#include "support/mv_test.h"

// ---- heap allocations of our own code --------------------------------------------
// Every operator new of the program is counted; Mesa allocates with malloc
// inside GL calls, which is the driver's and not counted here.
static std::atomic<long> heapAllocations;

static void *MV_CountedAlloc(size_t size) {
	heapAllocations.fetch_add(1, std::memory_order_relaxed);
	void *p = malloc(size ? size : 1);
	if (!p)
		abort();
	return p;
}

void *operator new(size_t size) { return MV_CountedAlloc(size); }
void *operator new[](size_t size) { return MV_CountedAlloc(size); }
void *operator new(size_t size, const std::nothrow_t &) noexcept { return MV_CountedAlloc(size); }
void *operator new[](size_t size, const std::nothrow_t &) noexcept { return MV_CountedAlloc(size); }
void operator delete(void *p) noexcept { free(p); }
void operator delete[](void *p) noexcept { free(p); }
void operator delete(void *p, size_t) noexcept { free(p); }
void operator delete[](void *p, size_t) noexcept { free(p); }

// ---- frame set-up -----------------------------------------------------------------
static void BenchStartRenderer(int width, int height) {
	if (tr.registered && glConfig.vidWidth == width && glConfig.vidHeight == height)
		return;
	MV_RendererStart(width, height);
	Cvar_Set("r_bloom", "1");
}

// Some scene for the pass to work on: grey with a bright block.
static void BenchDrawScene(void) {
	qglClearColor(0.25f, 0.25f, 0.3f, 1);
	qglClear(GL_COLOR_BUFFER_BIT);
	qglEnable(GL_SCISSOR_TEST);
	qglScissor(glConfig.vidWidth / 3, glConfig.vidHeight / 3, glConfig.vidWidth / 6,
	           glConfig.vidHeight / 6);
	qglClearColor(1, 1, 0.9f, 1);
	qglClear(GL_COLOR_BUFFER_BIT);
	qglScissor(0, 0, glConfig.vidWidth, glConfig.vidHeight);
	qglDisable(GL_SCISSOR_TEST);
	backEnd.is2D = 0;
}

static void BenchPass(void) {
	backEnd.sceneDrawn = 1;
	backEnd.bloomRun = 0;
	R_BloomPass();
	qglFinish();
}

// The least such a post-process does, with the same GL: capture the screen
// into the screen texture and add it back over the whole screen.
static void BenchFloor(void) {
	const float W = static_cast<float>(glConfig.vidWidth), H = static_cast<float>(glConfig.vidHeight);
	GL_Bind(bloomState.screen.image);
	qglCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, glConfig.vidWidth, glConfig.vidHeight);
	GL_State(GLS_DEPTHTEST_DISABLE | GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE);
	qglColor4f(0.3f, 0.3f, 0.3f, 1);
	const float s = bloomState.screen.maxS, t = bloomState.screen.maxT;
	qglBegin(GL_QUADS);
	qglTexCoord2f(0, t);
	qglVertex2f(0, 0);
	qglTexCoord2f(0, 0);
	qglVertex2f(0, H);
	qglTexCoord2f(s, 0);
	qglVertex2f(W, H);
	qglTexCoord2f(s, t);
	qglVertex2f(W, 0);
	qglEnd();
	qglFinish();
}

static double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
	return std::chrono::duration<double>(b - a).count();
}

// A renderer of the size with the scene drawn and one pass run, which makes
// the textures; false (the benchmark skipped) when they cannot be made.
static bool BenchReady(benchmark::State &state, int width, int height) {
	BenchStartRenderer(width, height);
	BenchDrawScene();
	BenchPass();
	if (!bloomState.started) {
		state.SkipWithError("bloom textures could not be made");
		return false;
	}
	return true;
}

// ---- benchmarks ---------------------------------------------------------------------
// One bloom pass. The floor is timed in the same loop, interleaved, so the
// ratio compares the two under the same conditions.
static void BM_BloomPass(benchmark::State &state) {
	const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
	if (!BenchReady(state, width, height))
		return;

	// what one steady run issues
	BenchDrawScene();
	QGL_StartCounting();
	BenchPass();
	const long glCalls = QGL_StopCounting() - 1; // less the benchmark's glFinish
	QGL_ClearCalls();
	QGL_StartRecording();
	BenchPass();
	QGL_StopRecording();
	long copies = 0;
	for (const qglCall_t &c : QGL_Calls())
		copies += c.name == "glCopyTexSubImage2D";
	QGL_ClearCalls();

	double passTime = 0, floorTime = 0;
	long heapInRuns = 0, hunkInRuns = 0;
	for (auto _ : state) {
		const long heap0 = heapAllocations.load(std::memory_order_relaxed);
		const int hunk0 = Hunk_AllocationCount();
		const auto t0 = std::chrono::steady_clock::now();
		BenchPass();
		const auto t1 = std::chrono::steady_clock::now();
		heapInRuns += heapAllocations.load(std::memory_order_relaxed) - heap0;
		hunkInRuns += Hunk_AllocationCount() - hunk0;
		BenchFloor();
		const auto t2 = std::chrono::steady_clock::now();
		passTime += Seconds(t0, t1);
		floorTime += Seconds(t1, t2);
		state.SetIterationTime(Seconds(t0, t1));
	}
	const double n = static_cast<double>(state.iterations());
	state.counters["floor_ms"] = floorTime / n * 1e3;
	state.counters["pass_ms"] = passTime / n * 1e3;
	state.counters["ratio"] = floorTime > 0 ? passTime / floorTime : 0;
	state.counters["gl_calls"] = static_cast<double>(glCalls);
	state.counters["copies"] = static_cast<double>(copies);
	state.counters["heap_allocs"] = static_cast<double>(heapInRuns);
	state.counters["hunk_allocs"] = static_cast<double>(hunkInRuns);
}

static void BM_Floor(benchmark::State &state) {
	const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
	if (!BenchReady(state, width, height))
		return;
	RB_SetGL2D();
	for (auto _ : state)
		BenchFloor();
}

// One of the pass's small steps on its own: a quad over the work area and a
// copy of it into the effect texture, then glFinish. Its time is mostly the
// driver's flush and wait, which every copy of the pass pays once.
static void BM_WorkAreaRoundTrip(benchmark::State &state) {
	const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
	if (!BenchReady(state, width, height))
		return;
	RB_SetGL2D();
	const float H = static_cast<float>(glConfig.vidHeight);
	const float w = static_cast<float>(bloomState.work.width);
	const float top = static_cast<float>(glConfig.vidHeight - bloomState.work.height);
	GL_Bind(bloomState.effect.image);
	GL_State(GLS_DEPTHTEST_DISABLE | GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE);
	qglColor4f(0.01f, 0.01f, 0.01f, 1);
	for (auto _ : state) {
		qglBegin(GL_QUADS);
		qglTexCoord2f(0, 1);
		qglVertex2f(0, top);
		qglTexCoord2f(0, 0);
		qglVertex2f(0, H);
		qglTexCoord2f(1, 0);
		qglVertex2f(w, H);
		qglTexCoord2f(1, 1);
		qglVertex2f(w, top);
		qglEnd();
		qglCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, bloomState.work.width,
		                     bloomState.work.height);
		qglFinish();
	}
}

#define MV_SIZES ->Args({640, 480})->Args({1280, 720})->Args({1920, 1080})

BENCHMARK(BM_BloomPass) MV_SIZES->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor) MV_SIZES->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkAreaRoundTrip) MV_SIZES->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
	benchmark::Initialize(&argc, argv);
	MV_EngineInit();
	benchmark::RunSpecifiedBenchmarks();
	if (tr.registered)
		MV_RendererShutdown();
	benchmark::Shutdown();
	return 0;
}
