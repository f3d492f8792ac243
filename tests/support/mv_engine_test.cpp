/*
 * Starts the engine core once per process on a throwaway home folder, and routes its console text
 * and fatal errors to where a test can read them. The print hook goes in before the other start-up
 * steps, so their output can be captured too. The remaining helpers stand apart from the engine:
 * they run shell commands and read files, screenshots and folder trees.
 */
#include "support/mv_engine_test.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

std::jmp_buf mv_fatalJump;
std::string mv_fatalMessage;

static std::string testHome;
static std::string captured;
static bool capturing;
static bool engineUp;

static void MV_RemoveHome(void) {
	if (!testHome.empty()) {
		std::error_code ec;
		std::filesystem::remove_all(testHome, ec);
	}
}

const char *MV_TestHome(void) {
	if (testHome.empty()) {
		char tmpl[] = "/tmp/mvtest.XXXXXX";
		if (!mkdtemp(tmpl)) {
			perror("mkdtemp");
			abort();
		}
		testHome = tmpl;
		// Reached once, since testHome is no longer empty on later calls.
		atexit(MV_RemoveHome);
	}
	return testHome.c_str();
}

static void MV_PrintHook(const char *text) {
	if (capturing)
		captured += text;
}

void MV_CaptureConsole(void) {
	captured.clear();
	capturing = true;
}

std::string MV_CapturedConsole(void) { return captured; }

static void MV_FatalHandler(int, const char *message) {
	// Kept before the jump, as control does not return here. The jump needs the frame that called
	// setjmp to be still running.
	mv_fatalMessage = message;
	std::longjmp(mv_fatalJump, 1);
}

void MV_TrapFatal(bool on) { Com_SetErrorHandler(on ? MV_FatalHandler : nullptr); }

void MV_EngineInit(void) {
	if (engineUp)
		return;
	engineUp = true;
	Com_SetPrintHook(MV_PrintHook);
	Cvar_Init();
	Cmd_Init();
	Cvar_Get("fs_homepath", MV_TestHome(), CVAR_INIT);
	Cvar_Set("fs_homepath", MV_TestHome());
	Hunk_Init();
	QGL_Init();
}

std::string MV_ShellQuote(const std::string &s) {
	std::string q = "'";
	// Single quotes admit no escape inside them, so a quote closes the word, adds an escaped one
	// and reopens it: it's becomes 'it'\''s'.
	for (char c : s)
		q += c == '\'' ? std::string("'\\''") : std::string(1, c);
	return q + "'";
}

MV_CommandResult MV_RunCommand(const std::string &cmd) {
	MV_CommandResult r;
	FILE *p = popen((cmd + " 2>&1").c_str(), "r");
	if (!p)
		return r;
	char buf[65536];
	size_t n;
	while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
		r.output.append(buf, n);
	const int st = pclose(p);
	r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
	return r;
}

std::string MV_TimeLimit(int seconds) {
	return "timeout -k 10 " + std::to_string(seconds) + " ";
}

std::string MV_ReadFile(const std::string &path) {
	std::ifstream f(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool MV_ReadTga(const std::string &path, MV_Tga *out) {
	const std::string data = MV_ReadFile(path);
	if (data.size() < 18)
		return false;
	const auto *h = reinterpret_cast<const unsigned char *>(data.data());
	if (h[2] != 2 || h[16] != 24 || h[0] != 0)
		return false;
	out->width = h[12] | (h[13] << 8);
	out->height = h[14] | (h[15] << 8);
	const size_t bytes = static_cast<size_t>(out->width) * out->height * 3;
	// An exact match refuses both cut-off files and trailing bytes: 640 by 480 must be 18 + 921600
	// = 921618 bytes. On this failure the width and height in out are already overwritten.
	if (data.size() != 18 + bytes)
		return false;
	out->bgr.assign(data.begin() + 18, data.end());
	return true;
}

std::map<std::string, std::string> MV_TreeListing(const std::string &dir, const std::string &skip) {
	namespace fs = std::filesystem;
	std::map<std::string, std::string> out;
	std::error_code ec;
	for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it); it.increment(ec)) {
		const fs::path &p = it->path();
		const fs::file_status st = fs::symlink_status(p);
		std::string what = std::to_string(static_cast<int>(st.type())) + " " +
		                   std::to_string(static_cast<unsigned>(st.permissions()));
		if (fs::is_symlink(st)) {
			what += " -> " + fs::read_symlink(p).string();
		} else if (fs::is_regular_file(st)) {
			const std::string bytes = MV_ReadFile(p.string());
			what += " " + std::to_string(bytes.size()) + " " +
			        std::to_string(std::hash<std::string>()(bytes));
		}
		if (!skip.empty() && p == skip) {
			// Must come before the iterator's increment, which would otherwise descend into the
			// folder. A link at skip falls through and is listed.
			if (fs::is_directory(st))
				it.disable_recursion_pending();
			if (!fs::is_symlink(st))
				continue;
		}
		out[p.string()] = what;
	}
	return out;
}

size_t MV_CountOf(const std::string &text, const std::string &what) {
	size_t n = 0;
	// Moving on by one character counts overlapping matches too: "aa" occurs twice in "aaa".
	for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
		n++;
	return n;
}
