// The client told to stop by a signal: the first ends it as quit does, at
// the end of the frame being drawn, with the configuration saved and exit
// status 128 + the signal's number; a second ends it at once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/mv_temp_home.h"
#include "support/mv_engine_test.h"

extern char **environ;

namespace fs = std::filesystem;

namespace {

// A vid_restart takes a few milliseconds: this many keep the client inside
// one frame for a second or more, far longer than the test needs to send
// its signals.
const int kRestarts = 200;

struct Case {
	const char *name;
	int signal;
	int count;      // how many, 50 ms apart
	bool longFrame; // sent inside one long frame, else while frames run
	// ignored by whoever started the client (nohup does this with SIGHUP):
	// it stays ignored, and a SIGTERM sent after it ends the client
	bool ignoredByStarter;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

const char kFramesRun[] = "+set r_bloom_darken 6 +echo ready +wait 100000000";
const char kLongFrame[] = "+set r_bloom_darken 6 +exec restarts";

class QuitSignal : public MV_TempHome, public ::testing::WithParamInterface<Case> {
protected:
	void SetUp() override {
		MV_TempHome::SetUp();
		fs::create_directories(home / "basemv");
		std::ofstream script(home / "basemv" / "restarts.cfg");
		for (int i = 0; i < kRestarts; i++)
			script << "vid_restart\n";
		script << "echo script done\n";
	}

	// Starts the client with default signal handling (whatever the test
	// runner ignores), sends the case's signals once `ready` has been
	// printed, and collects its output and exit status.
	std::string Run(const Case &c, int *status) const {
		const std::string client = MV_CLIENT_PATH;
		std::vector<std::string> args = {client, "+set", "fs_homepath", home.string(),
		                                 "+set", "r_mode", "-1", "+set", "r_customwidth", "320",
		                                 "+set", "r_customheight", "240"};
		const char *const ready = c.longFrame ? "execing restarts.cfg\n" : "ready\n";
		for (const char *p = c.longFrame ? kLongFrame : kFramesRun; *p;) {
			const char *e = strchr(p, ' ');
			args.emplace_back(p, e ? e - p : strlen(p));
			p = e ? e + 1 : p + strlen(p);
		}
		std::vector<char *> argv;
		for (std::string &a : args)
			argv.push_back(a.data());
		argv.push_back(nullptr);
		// HOME outside the home: nothing may appear there
		std::string homeEnv = "HOME=" + outside.string();
		std::vector<char *> envp = {homeEnv.data()};
		for (char **e = environ; *e; e++)
			if (strncmp(*e, "HOME=", 5) != 0)
				envp.push_back(*e);
		envp.push_back(nullptr);

		int out[2];
		if (pipe(out) != 0)
			return "pipe failed";
		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		posix_spawn_file_actions_adddup2(&actions, out[1], 1);
		posix_spawn_file_actions_adddup2(&actions, out[1], 2);
		posix_spawn_file_actions_addclose(&actions, out[0]);
		posix_spawnattr_t attr;
		posix_spawnattr_init(&attr);
		sigset_t all, none;
		sigfillset(&all);
		sigemptyset(&none);
		struct sigaction ignore = {}, kept = {};
		if (c.ignoredByStarter) {
			sigdelset(&all, c.signal);
			ignore.sa_handler = SIG_IGN;
			sigaction(c.signal, &ignore, &kept);
		}
		posix_spawnattr_setsigdefault(&attr, &all);
		posix_spawnattr_setsigmask(&attr, &none);
		posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
		pid_t pid = -1;
		const int err = posix_spawn(&pid, client.c_str(), &actions, &attr, argv.data(), envp.data());
		posix_spawn_file_actions_destroy(&actions);
		posix_spawnattr_destroy(&attr);
		if (c.ignoredByStarter)
			sigaction(c.signal, &kept, nullptr);
		close(out[1]);
		if (err != 0) {
			close(out[0]);
			return "spawn failed";
		}

		std::string output;
		bool sent = false;
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
		while (std::chrono::steady_clock::now() < deadline) {
			pollfd p = {out[0], POLLIN, 0};
			if (poll(&p, 1, 100) > 0) {
				char buf[4096];
				const ssize_t n = read(out[0], buf, sizeof(buf));
				if (n <= 0)
					break;
				output.append(buf, n);
			}
			if (!sent && output.find(ready) != std::string::npos) {
				sent = true;
				for (int i = 0; i < c.count; i++) {
					if (i)
						std::this_thread::sleep_for(std::chrono::milliseconds(50));
					kill(pid, c.signal);
				}
				if (c.ignoredByStarter) {
					std::this_thread::sleep_for(std::chrono::milliseconds(300));
					kill(pid, SIGTERM);
				}
			}
		}
		close(out[0]);
		int st = 0;
		if (waitpid(pid, &st, WNOHANG) == 0) {
			kill(pid, SIGKILL); // the time limit: the case has failed
			waitpid(pid, &st, 0);
			output += "\n[killed at the test's time limit]\n";
		}
		*status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
		return output;
	}
};

TEST_P(QuitSignal, EndsAsQuitDoesThenAtOnceOnASecond) {
	const Case &c = GetParam();
	const auto outsideBefore = OutsideTheHome();
	int status = -1;
	const std::string out = Run(c, &status);
	const int ending = c.ignoredByStarter ? SIGTERM : c.signal;
	EXPECT_EQ(status, 128 + ending) << out;

	const std::string quitting =
	    "Quitting on signal " + std::to_string(ending) + " (" + strsignal(ending) + ")\n";
	const std::string cfg = MV_ReadFile(home / "basemv" / "q3config.cfg");
	const size_t done = out.find("script done\n");
	if (c.count == 1) {
		if (c.longFrame) {
			// the frame under way ran all its restarts, then the loop quit
			const size_t from = out.find("execing restarts.cfg\n");
			ASSERT_NE(from, std::string::npos) << out;
			EXPECT_EQ(MV_CountOf(out.substr(from), "----- finished R_Init -----\n"),
			          static_cast<size_t>(kRestarts));
			ASSERT_NE(done, std::string::npos) << out;
			EXPECT_LT(done, out.find(quitting)) << out;
		}
		EXPECT_EQ(MV_CountOf(out, quitting), 1u) << out;
		EXPECT_NE(cfg.find("seta r_bloom_darken \"6\"\n"), std::string::npos) << cfg;
	} else {
		EXPECT_EQ(done, std::string::npos) << out;
		EXPECT_EQ(out.find("Quitting on signal"), std::string::npos) << out;
		EXPECT_FALSE(fs::exists(home / "basemv" / "q3config.cfg")) << cfg;
	}
	EXPECT_EQ(OutsideTheHome(), outsideBefore) << "the client wrote outside its home";
}

const Case kCases[] = {
    {"sigterm_between_frames", SIGTERM, 1, false, false},
    {"sigint_between_frames", SIGINT, 1, false, false},
    {"sighup_between_frames", SIGHUP, 1, false, false},
    {"sigterm_inside_a_long_frame_waits_for_its_end", SIGTERM, 1, true, false},
    {"second_sigterm_inside_a_long_frame_ends_at_once", SIGTERM, 2, true, false},
    {"sighup_ignored_by_the_starter_stays_ignored", SIGHUP, 1, false, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, QuitSignal, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &row) { return std::string(row.param.name); });

} // namespace
