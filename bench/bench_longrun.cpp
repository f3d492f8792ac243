// The long run at its full length: 20,000 frames at 1280x720 with the bloom's
// settings changing every frame and a renderer restart every 1,000. One
// iteration; the figures go out as counters (MV_LONGRUN_FRAMES sets another
// length). The checks are the test's (tests/e2e_longrun.cpp); here they only
// decide the "ok" counter.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/mv_longrun.h"

namespace {

void BM_LongRun(benchmark::State &state) {
	int frames = 20000;
	// Two restart intervals are the least accepted, so a smaller value, or text that atoi reads as
	// 0, is raised to that.
	if (const char *env = getenv("MV_LONGRUN_FRAMES"))
		frames = std::max(atoi(env), 2 * mv_longrun::kFramesPerRestart);

	// mkdtemp writes the chosen name over the X's, hence a writable array rather than a pointer to
	// a literal.
	char tmpl[] = "/tmp/mvbench.XXXXXX";
	if (!mkdtemp(tmpl)) {
		state.SkipWithError("no temporary folder");
		return;
	}
	const std::filesystem::path home = tmpl;
	std::string freshOutput;
	std::vector<std::string> fresh = mv_longrun::FreshImages(MV_CLIENT_PATH, home / "fresh", &freshOutput);

	mv_longrun::Result r;
	for (auto _ : state)
		r = mv_longrun::LongRun(MV_CLIENT_PATH, home / "run", frames);

	// The long run must end with the fresh run's images plus one of each bloom texture. Sorting
	// both lists ignores order but keeps duplicates, so a name listed once too often breaks the
	// match.
	fresh.push_back("***bloom screen texture***");
	fresh.push_back("***bloom effect texture***");
	std::sort(fresh.begin(), fresh.end());
	std::vector<std::string> images = r.images;
	std::sort(images.begin(), images.end());
	// count comes before at, which would throw for a setting that was never saved.
	bool savedLast = true;
	for (const auto &[name, value] : mv_longrun::kFinalValues)
		savedLast = savedLast && r.saved.count(name) && r.saved.at(name) == value;
	// -1 marks a figure with too few samples. The last restart's entry is used only when another
	// follows it: 19 restarts need 20 samples and read index 18.
	const long long first = r.residentKB.size() > 1 ? r.residentKB.front() : -1;
	const long long last =
	    r.residentKB.size() > static_cast<size_t>(r.restarts) ? r.residentKB[r.restarts - 1] : -1;
	const long long heapFirst = r.heapKB.size() > 1 ? r.heapKB.front() : -1;
	const long long heapLast =
	    r.heapKB.size() > static_cast<size_t>(r.restarts) ? r.heapKB[r.restarts - 1] : -1;
	const size_t glErrors = MV_CountOf(r.output, "GL error");
	const char *driver = getenv("GALLIUM_DRIVER");
	// An unset driver variable counts as not softpipe; only that exact name passes false.
	const std::string memory = mv_longrun::MemoryGrowthFault(r, !driver || strcmp(driver, "softpipe") != 0);
	const bool ok = r.status == 0 && glErrors == 0 && images == fresh && savedLast && memory.empty();

	state.counters["frames"] = r.frames;
	state.counters["restarts"] = r.restarts;
	state.counters["ms_per_frame"] = r.frames ? 1000.0 * r.seconds / r.frames : 0;
	state.counters["rss_first_restart_KB"] = static_cast<double>(first);
	state.counters["rss_last_restart_KB"] = static_cast<double>(last);
	state.counters["heap_first_restart_KB"] = static_cast<double>(heapFirst);
	state.counters["heap_last_restart_KB"] = static_cast<double>(heapLast);
	state.counters["images"] = static_cast<double>(r.images.size());
	// Less the two bloom names added above.
	state.counters["fresh_images"] = static_cast<double>(fresh.size() - 2);
	state.counters["gl_errors"] = static_cast<double>(glErrors);
	state.counters["saved_last_values"] = savedLast;
	state.counters["ok"] = ok;
	if (!memory.empty())
		fprintf(stderr, "long run: %s\n", memory.c_str());
	if (!ok)
		fprintf(stderr, "long run failed a check; last output:\n%s\n",
		        r.output.substr(r.output.size() > 4000 ? r.output.size() - 4000 : 0).c_str());

	// The error_code form does not throw, so a folder that cannot be deleted does not end the
	// benchmark.
	std::error_code ec;
	std::filesystem::remove_all(home, ec);
}

BENCHMARK(BM_LongRun)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
