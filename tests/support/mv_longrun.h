// The long run: the client draws many frames at 1280x720 with the bloom on,
// changing the bloom's settings between frames and restarting the renderer
// every so many frames, driven by a script it execs. Shared by the test, which
// runs a few thousand frames, and the benchmark, which runs them all, with
// the one memory check both apply.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/mv_engine_test.h"

namespace mv_longrun {

namespace fs = std::filesystem;

const int kFramesPerRestart = 1000;
const char kFinalMarker[] = "==longrun final==";

// Values the block never ends on, so the saved configuration can only hold
// them if the last set reached it.
const std::map<std::string, std::string> kFinalValues = {
    {"r_bloom", "1"},
    {"r_bloom_diamond_size", "6"},
    {"r_bloom_darken", "5"},
    {"r_bloom_sample_size", "64"},
};

// Memory after each restart and at the end. Heap in use counts the blocks
// handed out, not what the allocator keeps back, and moves by under 100 KB
// from one restart to the next on llvmpipe and softpipe; a leak of one
// frame-sized buffer at 1280x720 is 2700 KB (RGB) or 3600 KB (RGBA). So no
// restart may add more than 1 MB to it. Resident memory also moves by
// allocator slack (some 700 KB after the first restart, 1.2 MB over twenty),
// so it is held to 4 MB in all; over three restarts or more that still
// catches 1.4 MB a restart.
const long long kHeapGrowthPerRestartKB = 1024;
const long long kResidentGrowthKB = 4 * 1024;
const int kRestartsForResident = 4;

struct Result {
	int status = -1; // exit status, -1 when the client did not exit normally
	std::string output;
	double seconds = 0;
	int frames = 0;                   // frames the script asked for
	int restarts = 0;                 // vid_restart commands in the script
	std::vector<long long> residentKB; // one per meminfo, after each restart, then at the end
	std::vector<long long> heapKB;     // malloc's blocks in use, at the same points
	std::vector<std::string> images;   // the registry at the end, by name
	std::map<std::string, std::string> saved; // seta lines of the configuration written at quit
};

inline std::string Run(const std::string &client, const fs::path &home, const std::string &args,
                       int *status, int timeoutSeconds) {
	// glibc raises its mmap threshold each time a large mapped block is freed,
	// so after the first restart the driver's frame-sized buffers come from
	// the heap, whose freed pages stay resident: softpipe then shows some
	// 70 MB more after its second restart without a byte more in use. A fixed
	// threshold (the default's starting value) keeps resident memory a
	// measure of what is in use.
	const MV_CommandResult r = MV_RunCommand(
	    "MALLOC_MMAP_THRESHOLD_=131072 " + MV_TimeLimit(timeoutSeconds) +
	    MV_ShellQuote(client) + " +set fs_homepath " + MV_ShellQuote(home.string()) +
	    " +set r_mode -1 +set r_customwidth 1280 +set r_customheight 720 " + args);
	*status = r.status;
	return r.output;
}

// The names of the imagelist that starts at or after `from`.
inline std::vector<std::string> ImageNames(const std::string &output, size_t from) {
	std::vector<std::string> names;
	std::istringstream in(output.substr(from == std::string::npos ? output.size() : from));
	std::string line;
	while (std::getline(in, line)) {
		if (line.find("total images") != std::string::npos)
			break;
		int index, w, h;
		char format[8];
		int used = 0;
		if (sscanf(line.c_str(), "%d: %dx%d %7s %n", &index, &w, &h, format, &used) == 4 && used > 0)
			names.push_back(line.substr(used));
	}
	return names;
}

// The figures of the meminfo lines that end in `what`.
inline std::vector<long long> MeminfoFigures(const std::string &output, const std::string &what) {
	std::vector<long long> kb;
	std::istringstream in(output);
	std::string line;
	while (std::getline(in, line)) {
		long long v;
		char unit[4];
		if (line.find(what) != std::string::npos && sscanf(line.c_str(), "%lld %3s", &v, unit) == 2)
			kb.push_back(v);
	}
	return kb;
}

inline std::map<std::string, std::string> SavedValues(const fs::path &cfg) {
	std::map<std::string, std::string> saved;
	std::ifstream in(cfg);
	std::string line;
	while (std::getline(in, line)) {
		char name[256], value[1024];
		if (sscanf(line.c_str(), "seta %255s \"%1023[^\"]\"", name, value) == 2)
			saved[name] = value;
		else if (sscanf(line.c_str(), "seta %255s \"\"", name) == 1)
			saved[name] = "";
	}
	return saved;
}

// One block of frames: each frame changes one bloom setting, then waits for
// the frame to be drawn; the block ends with a restart and a memory figure
// taken once the bloom has made its textures again.
inline std::string BlockScript(int framesPerRestart) {
	static const char *const darken[] = {"0", "2", "4", "6", "1", "3"};
	static const char *const diamond[] = {"4", "6", "8"};
	static const char *const sample[] = {"64", "128", "256", "32"};
	std::string s;
	for (int i = 0; i < framesPerRestart; i++) {
		const int k = i / 4;
		switch (i % 4) {
		case 0: s += std::string("set r_bloom_darken ") + darken[k % 6]; break;
		case 1: s += std::string("set r_bloom_diamond_size ") + diamond[k % 3]; break;
		case 2: s += std::string("set r_bloom ") + (k % 5 == 0 ? "0" : "1"); break;
		default: s += std::string("set r_bloom_sample_size ") + sample[k % 4]; break;
		}
		s += ";wait\n";
	}
	// bloom on for the frames after the restart: its textures exist when measured
	s += "set r_bloom 1\nvid_restart\nwait 2\nmeminfo\n";
	return s;
}

inline Result LongRun(const std::string &client, const fs::path &home, int frames,
                      int framesPerRestart = kFramesPerRestart) {
	Result r;
	const fs::path base = home / "basemv";
	fs::create_directories(base);
	std::ofstream(base / "longrun_block.cfg") << BlockScript(framesPerRestart);

	std::string main;
	const int blocks = frames / framesPerRestart > 0 ? frames / framesPerRestart : 1;
	for (int b = 0; b < blocks; b++)
		main += "exec longrun_block\n";
	for (const auto &[name, value] : kFinalValues)
		main += "set " + name + " " + value + "\n";
	main += std::string("wait 3\necho ") + kFinalMarker + "\nimagelist\nmeminfo\nquit\n";
	std::ofstream(base / "longrun.cfg") << main;
	r.frames = blocks * (framesPerRestart + 2) + 3;
	r.restarts = blocks;

	const auto start = std::chrono::steady_clock::now();
	r.output = Run(client, home, "+set r_bloom 1 +exec longrun", &r.status, 3600);
	r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

	r.residentKB = MeminfoFigures(r.output, "KB resident");
	r.heapKB = MeminfoFigures(r.output, "KB heap in use");
	r.images = ImageNames(r.output, r.output.rfind(kFinalMarker));
	r.saved = SavedValues(base / "q3config.cfg");
	return r;
}

// What broke the memory check, "" when it held. Resident memory is checked
// where the driver keeps it a measure of what is in use (not on softpipe).
inline std::string MemoryGrowthFault(const Result &r, bool checkResident) {
	char buf[256];
	if (r.restarts < 2 || r.heapKB.size() != static_cast<size_t>(r.restarts) + 1 ||
	    r.residentKB.size() != r.heapKB.size())
		return "too few memory figures for " + std::to_string(r.restarts) + " restarts";
	for (size_t i = 1; i < r.heapKB.size(); i++) {
		if (r.heapKB[i] - r.heapKB[i - 1] > kHeapGrowthPerRestartKB) {
			snprintf(buf, sizeof(buf), "heap in use grew from %lld KB to %lld KB %s", r.heapKB[i - 1],
			         r.heapKB[i], i + 1 < r.heapKB.size() ? "over one restart" : "after the last restart");
			return buf;
		}
	}
	if (!checkResident)
		return "";
	if (r.restarts < kRestartsForResident)
		return "resident memory needs " + std::to_string(kRestartsForResident) + " restarts";
	const long long first = r.residentKB.front();
	for (size_t i = 1; i < r.residentKB.size(); i++) {
		if (r.residentKB[i] - first > kResidentGrowthKB) {
			snprintf(buf, sizeof(buf), "resident grew from %lld KB after the first restart to %lld KB", first,
			         r.residentKB[i]);
			return buf;
		}
	}
	return "";
}

// The registry of a fresh start, in a home folder of its own.
inline std::vector<std::string> FreshImages(const std::string &client, const fs::path &home,
                                            std::string *output) {
	int status;
	*output = Run(client, home, "+imagelist +quit", &status, 120);
	return ImageNames(*output, 0);
}

} // namespace mv_longrun
