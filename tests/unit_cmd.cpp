// The tokenizer, the command buffer with wait, the command line and the
// error exit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/mv_engine_test.h"

namespace {

// The arguments of each t_rec run, in order of execution; the tests read from it which commands
// ran and when.
std::vector<std::string> ran;

void Record_f(void) {
	ran.push_back(Cmd_Args());
	// commands that loop for ever fail the test instead of hanging it
	if (ran.size() > 100000)
		Cbuf_Clear();
}
// t_get NAME: records the variable's value as "=VALUE"
void Get_f(void) { ran.push_back("=" + std::string(Cvar_VariableString(Cmd_Argv(1)))); }

class CmdTest : public ::testing::Test {
protected:
	void SetUp() override {
		MV_EngineInit();
		Cmd_AddCommand("t_rec", Record_f);
		Cmd_AddCommand("t_get", Get_f);
		Cbuf_Clear();
		ran.clear();
		MV_CaptureConsole();
	}
	void TearDown() override {
		Cmd_RemoveCommand("t_rec");
		Cmd_RemoveCommand("t_get");
	}
};

std::vector<std::string> Tokens(const char *text) {
	Cmd_TokenizeString(text);
	std::vector<std::string> out;
	for (int i = 0; i < Cmd_Argc(); i++)
		out.push_back(Cmd_Argv(i));
	return out;
}

TEST_F(CmdTest, Tokenize) {
	using V = std::vector<std::string>;
	EXPECT_EQ(Tokens("set a \"b c\" // comment"), (V{"set", "a", "b c"}));
	EXPECT_EQ(Tokens("  a \t  b  "), (V{"a", "b"}));
	EXPECT_EQ(Tokens("\"\" x"), (V{"", "x"}));
	EXPECT_EQ(Tokens("a//b"), (V{"a"}));
	EXPECT_EQ(Tokens("a\"b c\"d"), (V{"a", "b c", "d"}));
	EXPECT_EQ(Tokens("\"unterminated text"), (V{"unterminated text"}));
	EXPECT_EQ(Tokens("http://x"), (V{"http:"}));
	EXPECT_EQ(Tokens(""), V{});
	EXPECT_EQ(Tokens(nullptr), V{});

	Cmd_TokenizeString("echo  one \"two three\"");
	// Cmd_Args leaves out the command name and joins the rest with single spaces, without the
	// quotes. An index outside the tokens gives an empty string, not null.
	EXPECT_STREQ(Cmd_Args(), "one two three");
	EXPECT_STREQ(Cmd_Argv(3), "");
	EXPECT_STREQ(Cmd_Argv(-1), "");

	// Text beyond the tokenizer's limit gives no tokens at all, not a shortened one.
	std::string huge(20000, 'a');
	EXPECT_EQ(Tokens(huge.c_str()), V{});
}

TEST_F(CmdTest, BufferSplitsOnSemicolonAndNewlineOutsideQuotesAndComments) {
	// The quoted ';' stays in its argument, the comment swallows "t_rec 6" up to the line end, and
	// the '\r' and the empty commands leave no trace.
	Cbuf_AddText("t_rec 1; t_rec 2\nt_rec \"3;4\"\nt_rec 5 // c; t_rec 6\r\nt_rec 7;;\n");
	Cbuf_Execute();
	EXPECT_EQ(ran, (std::vector<std::string>{"1", "2", "3;4", "5", "7"}));

	ran.clear();
	Cbuf_AddText("t_rec last\n");
	// Inserted text goes ahead of what is queued, and runs as a command of its own though it has
	// no line break.
	Cbuf_ExecuteText(EXEC_INSERT, "t_rec first");
	Cbuf_Execute();
	EXPECT_EQ(ran, (std::vector<std::string>{"first", "last"}));

	ran.clear();
	// EXEC_NOW runs the text inside the call, without Cbuf_Execute.
	Cbuf_ExecuteText(EXEC_NOW, "t_rec now");
	EXPECT_EQ(ran, (std::vector<std::string>{"now"}));
}

TEST_F(CmdTest, WaitPausesForFrames) {
	// Each Cbuf_Execute counts as one frame. Frame 1 runs a and stops at the wait, frame 2 runs b
	// and meets "wait 2", frame 3 only counts that down to 1, and frame 4 runs c and, since "wait
	// 0" does not pause, d as well.
	Cbuf_AddText("t_rec a; wait; t_rec b; wait 2; t_rec c; wait 0; t_rec d\n");
	Cbuf_Execute(); // frame 1
	EXPECT_EQ(ran, (std::vector<std::string>{"a"}));
	EXPECT_EQ(Cbuf_Waiting(), 1);
	Cbuf_Execute(); // frame 2
	EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));
	EXPECT_EQ(Cbuf_Waiting(), 2);
	Cbuf_Execute(); // frame 3
	EXPECT_EQ(ran.size(), 2u);
	EXPECT_EQ(Cbuf_Waiting(), 1);
	Cbuf_Execute(); // frame 4
	EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c", "d"}));
	EXPECT_EQ(Cbuf_Waiting(), 0);

	// a negative count waits one frame
	ran.clear();
	Cbuf_AddText("wait -3; t_rec e\n");
	Cbuf_Execute();
	EXPECT_TRUE(ran.empty());
	Cbuf_Execute();
	EXPECT_EQ(ran, (std::vector<std::string>{"e"}));
}

TEST_F(CmdTest, UnknownAndDuplicateCommands) {
	Cmd_ExecuteString("t_nosuchthing 1 2");
	EXPECT_EQ(MV_CapturedConsole(), "Unknown command \"t_nosuchthing\"\n");
	// Restarting the capture empties it, so each exact comparison sees only the output of the step
	// before it.
	MV_CaptureConsole();
	Cmd_AddCommand("t_rec", Record_f);
	EXPECT_EQ(MV_CapturedConsole(), "Cmd_AddCommand: t_rec already defined\n");
	MV_CaptureConsole();
	Cmd_ExecuteString("T_REC x");
	EXPECT_EQ(ran, (std::vector<std::string>{"x"}));
	Cmd_ExecuteString("echo hello  there");
	EXPECT_EQ(MV_CapturedConsole(), "hello there\n");
}

// The shell's words after the program's name.
void CommandLine(const std::vector<const char *> &words) {
	Com_ParseCommandLine(static_cast<int>(words.size()), words.data());
}

TEST_F(CmdTest, CommandLineSetsEarlyThenRunsEveryCommandInOrder) {
	CommandLine({"ignored", "+set", "t_cl_a", "b", "+t_rec", "x", "y", "+set", "t_cl_c", "a+b",
	             "+set", "t_cl_q", "x +y", "+set", "t_cl_n", "+t_rec", "z", "+set", "t_cl_w",
	             "two", "words", "+", "t_rec", "spaced", "+", "+", "t_rec", "lone", "+set", "+", "+"});
	Com_StartupVariable(nullptr);
	EXPECT_STREQ(Cvar_VariableString("t_cl_a"), "b");
	EXPECT_STREQ(Cvar_VariableString("t_cl_c"), "a+b");
	EXPECT_STREQ(Cvar_VariableString("t_cl_q"), "x +y");
	EXPECT_STREQ(Cvar_VariableString("t_cl_w"), "two words");
	EXPECT_EQ(Cvar_FindVar("t_cl_n"), nullptr);
	const std::string console = MV_CapturedConsole();
	EXPECT_EQ(MV_CountOf(console, "+set t_cl_n without a value"), 1u) << console;
	EXPECT_EQ(MV_CountOf(console, "+set without a variable name"), 1u) << console;

	// queued in order, once; the +set commands run again in their place,
	// the two without a value do not run again to complain twice
	EXPECT_TRUE(Com_AddStartupCommands());
	EXPECT_FALSE(Com_AddStartupCommands());
	Cvar_Set("t_cl_a", "changed");
	MV_CaptureConsole();
	Cbuf_Execute();
	EXPECT_EQ(ran, (std::vector<std::string>{"x y", "z", "spaced", "lone"}));
	EXPECT_STREQ(Cvar_VariableString("t_cl_a"), "b");
	EXPECT_EQ(MV_CapturedConsole(), "");
}

TEST_F(CmdTest, CommandLineWordsReachTheirCommandWhole) {
	// the shell has split the words: nothing in one is read again
	CommandLine({"+set", "t_w_home", "//tmp/x", "+t_rec", "a;t_rec injected", "+t_rec",
	             "say \"hi", "+t_rec", "//c", "+t_rec", "a\nt_rec injected", "+set", "t_w_after",
	             "1"});
	Com_StartupVariable(nullptr);
	EXPECT_STREQ(Cvar_VariableString("t_w_home"), "//tmp/x");
	EXPECT_STREQ(Cvar_VariableString("t_w_after"), "1");
	Cvar_Set("t_w_home", "");
	Cvar_Set("t_w_after", "");
	// text queued without a line break does not run on into the words,
	// nor text behind them into their command
	Cbuf_AddText("t_rec \"unterminated");
	Com_AddStartupCommands();
	Cbuf_AddText("t_rec behind\n");
	Cbuf_Execute();
	EXPECT_EQ(ran, (std::vector<std::string>{"unterminated", "a;t_rec injected", "say \"hi", "//c",
	                                         "a\nt_rec injected", "behind"}));
	EXPECT_STREQ(Cvar_VariableString("t_w_home"), "//tmp/x");
	EXPECT_STREQ(Cvar_VariableString("t_w_after"), "1");
}

TEST_F(CmdTest, CommandLineOfAnyLengthRunsWholeAndASetTakesEffectInItsPlace) {
	std::vector<std::string> words = {"+set", "t_order", "early", "+t_get", "t_order"};
	std::vector<std::string> expected = {"=early"};
	for (int i = 0; i < 1000; i++) {
		words.insert(words.end(), {"+t_rec", std::to_string(i)});
		expected.push_back(std::to_string(i));
		if (i == 500) {
			words.insert(words.end(), {"+set", "t_order", "late", "+t_get", "t_order", "+wait"});
			expected.push_back("=late");
		}
	}
	// a long word on the last command
	words.push_back(std::string(3000, 'w'));
	expected.back() += " " + std::string(3000, 'w');
	std::vector<const char *> argv;
	for (const std::string &w : words)
		argv.push_back(w.c_str());
	CommandLine(argv);
	Com_StartupVariable(nullptr);
	// the early pass leaves the last value for start-up to read
	EXPECT_STREQ(Cvar_VariableString("t_order"), "late");
	Com_AddStartupCommands();

	Cbuf_Execute(); // the first frame's commands: up to the wait
	EXPECT_EQ(ran, std::vector<std::string>(expected.begin(), expected.begin() + 503));
	Cbuf_Execute();
	EXPECT_EQ(ran, expected);
	EXPECT_EQ(MV_CapturedConsole().find("WARNING"), std::string::npos) << MV_CapturedConsole();
}

TEST_F(CmdTest, CommandLineMatchAppliesOnlyThatVariable) {
	CommandLine({"+set", "t_m_one", "1", "+set", "t_m_two", "2"});
	Com_StartupVariable("t_m_two");
	EXPECT_EQ(Cvar_FindVar("t_m_one"), nullptr);
	EXPECT_STREQ(Cvar_VariableString("t_m_two"), "2");

	// the command line sets init-only variables, the console does not; its
	// run in place sets nothing new and so says nothing
	Cvar_Get("t_m_init", "0", CVAR_INIT);
	CommandLine({"+set", "t_m_init", "5"});
	Com_StartupVariable(nullptr);
	EXPECT_EQ(Cvar_VariableIntegerValue("t_m_init"), 5);
	EXPECT_TRUE(Com_AddStartupCommands());
	MV_CaptureConsole();
	Cbuf_Execute();
	EXPECT_EQ(Cvar_VariableIntegerValue("t_m_init"), 5);
	EXPECT_EQ(MV_CapturedConsole(), "");
}

TEST_F(CmdTest, QuitOnlyRequests) {
	// quit only raises a flag; the rest of the buffer still runs, and acting on the flag is left
	// to the caller.
	Cbuf_AddText("quit; t_rec after\n");
	Cbuf_Execute();
	EXPECT_TRUE(Com_QuitRequested());
	EXPECT_EQ(ran, (std::vector<std::string>{"after"}));
}

TEST(CommonTest, ErrorExitsWithStatusOneAndHandlerGetsMessage) {
	MV_EngineInit();
	// A fresh process, so its exit handlers do not remove this one's home.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(Com_Error(ERR_FATAL, "boom %i", 3), ::testing::ExitedWithCode(1), "");
	// ERR_DROP goes through the same handler as ERR_FATAL, with the message already formatted.
	EXPECT_TRUE(MV_CATCH_FATAL(Com_Error(ERR_DROP, "caught %s", "here")));
	EXPECT_EQ(mv_fatalMessage, "caught here");
	// the guard against recursion is clear again after a handled error
	EXPECT_TRUE(MV_CATCH_FATAL(Com_Error(ERR_FATAL, "second")));
	EXPECT_EQ(mv_fatalMessage, "second");
}

// A handler that raises an error itself, to reach the recursion guard.
void RaiseAgain(int, const char *) { Com_Error(ERR_FATAL, "again"); }

TEST(CommonTest, ErrorInsideErrorEndsInsteadOfLooping) {
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// The handler is installed inside the statement, so only the child process gets it.
	EXPECT_EXIT(
	    {
		    MV_EngineInit();
		    Com_SetErrorHandler(RaiseAgain);
		    Com_Error(ERR_FATAL, "first");
	    },
	    ::testing::ExitedWithCode(1), "");
}

void WriteScript(const std::string &qpath, const std::string &text) {
	// A qpath beginning with "../" lands beside basemv, in the home folder itself.
	const std::filesystem::path p = std::filesystem::path(MV_TestHome()) / "basemv" / qpath;
	std::filesystem::create_directories(p.parent_path());
	std::ofstream(p, std::ios::binary) << text;
}

TEST_F(CmdTest, ExecRunsTheScriptBeforeWhatFollowsIt) {
	// A name without an extension gets ".cfg", while ".txt" below is kept. As a3 has no line
	// break, exec must end it before "t_rec between", or the two would run as one command.
	WriteScript("t_exec_a.cfg", "t_rec a1; t_rec a2\nt_rec a3"); // no final line break
	WriteScript("t_exec_b.txt", "t_rec b");
	Cbuf_AddText("exec t_exec_a\nt_rec between\nexec t_exec_b.txt\nt_rec after\n");
	Cbuf_Execute();
	EXPECT_EQ(ran, (std::vector<std::string>{"a1", "a2", "a3", "between", "b", "after"}));
	const std::string console = MV_CapturedConsole();
	EXPECT_NE(console.find("execing t_exec_a.cfg\n"), std::string::npos) << console;
	EXPECT_NE(console.find("execing t_exec_b.txt\n"), std::string::npos) << console;
}

TEST_F(CmdTest, ExecRefusesWhatItCannotRunWholeAndSaysWhy) {
	const std::filesystem::path base = std::filesystem::path(MV_TestHome()) / "basemv";
	std::filesystem::create_directories(base / "t_dir.cfg");
	WriteScript("../t_outside.cfg", "t_rec outside");
	WriteScript("t_bin.cfg", std::string("t_rec x\n\0t_rec y\n", 17));
	std::filesystem::remove(base / "t_fifo.cfg");
	ASSERT_EQ(mkfifo((base / "t_fifo.cfg").c_str(), 0644), 0);
	std::filesystem::remove(base / "t_zero.cfg");
	std::filesystem::create_symlink("/dev/zero", base / "t_zero.cfg");

	// Should the exec wait for a writer after all, this one comes after a
	// few seconds: the case then fails instead of hanging. It opens only once
	// a reader is there, which an exec that does not wait never is for long.
	std::atomic<bool> done{false}, waited{false};
	std::thread writer([&] {
		for (int i = 0; i < 1000 && !done; i++) {
			if (i >= 300) {
				const int fd = open((base / "t_fifo.cfg").c_str(), O_WRONLY | O_NONBLOCK);
				if (fd >= 0) {
					waited = true;
					close(fd);
					return;
				}
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		}
	});

	const struct {
		const char *command, *message;
	} cases[] = {
	    {"exec", "usage: exec <filename>\n"},
	    {"exec a b", "usage: exec <filename>\n"},
	    {"exec t_missing", "couldn't exec t_missing.cfg: No such file or directory\n"},
	    {"exec t_dir", "couldn't exec t_dir.cfg: Is a directory\n"},
	    {"exec t_fifo", "couldn't exec t_fifo.cfg: not a regular file\n"},
	    {"exec t_zero", "couldn't exec t_zero.cfg: not a regular file\n"},
	    {"exec ../t_outside", "exec: refused \"../t_outside\": scripts must lie in the base folder\n"},
	    {"exec /etc/passwd", "exec: refused \"/etc/passwd\""},
	    {"exec t_bin", "couldn't exec t_bin.cfg: binary data\n"},
	    {"exec t_0123456789012345678901234567890123456789012345678901234567890123",
	     "the name is too long\n"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.command);
		MV_CaptureConsole();
		ran.clear();
		Cbuf_AddText(c.command);
		Cbuf_AddText("\nt_rec next\n");
		Cbuf_Execute();
		EXPECT_EQ(ran, std::vector<std::string>{"next"});
		const std::string console = MV_CapturedConsole();
		EXPECT_NE(console.find(c.message), std::string::npos) << console;
		EXPECT_EQ(console.find("execing"), std::string::npos) << console;
	}
	done = true;
	writer.join();
	EXPECT_FALSE(waited) << "exec t_fifo waited for a writer";
}

TEST_F(CmdTest, ExecRunsAScriptOfAnyLengthWhole) {
	// some ten times the size a fixed command buffer would hold
	std::string big;
	std::vector<std::string> expected;
	for (int i = 0; i < 40000; i++) {
		big += "t_rec " + std::to_string(i) + "\n";
		expected.push_back(std::to_string(i));
	}
	WriteScript("t_big.cfg", big + "t_rec last");
	expected.push_back("last");
	expected.push_back("next");
	Cbuf_AddText("exec t_big\nt_rec next\n");
	Cbuf_Execute();
	EXPECT_EQ(ran, expected);
	EXPECT_EQ(MV_CapturedConsole(), "execing t_big.cfg\n");
}

// Scripts that exec scripts: each case's first script is execed with a
// command queued behind it.
TEST_F(CmdTest, ExecNestsSixteenDeepAndStopsARunawayChainWithOneLine) {
	const auto chain = [](const std::string &name, int length) {
		for (int k = 1; k <= length; k++)
			WriteScript(name + std::to_string(k) + ".cfg",
			            (k < length ? "exec " + name + std::to_string(k + 1) + "\n" : std::string()) +
			                "t_rec " + std::to_string(k));
	};
	chain("t_deep", 16);
	chain("t_deeper", 17);
	WriteScript("t_self.cfg", "t_rec s\nexec t_self\nexec t_self\nt_rec s2\n");
	WriteScript("t_tail.cfg", "t_rec t\nexec t_tail"); // the exec on the very last line

	const std::vector<std::string> sixteen(16, "s"), tails(16, "t");
	const struct {
		const char *first;
		std::vector<std::string> ran; // before "next"
		bool refused;
	} cases[] = {
	    // sixteen deep runs whole, innermost first
	    {"t_deep1", {"16", "15", "14", "13", "12", "11", "10", "9", "8", "7", "6", "5", "4", "3", "2", "1"}, false},
	    // the seventeenth is refused, and what the chain had left is dropped
	    {"t_deeper1", {}, true},
	    {"t_self", sixteen, true},
	    {"t_tail", tails, true},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.first);
		MV_CaptureConsole();
		ran.clear();
		Cbuf_AddText((std::string("exec ") + c.first + "\nt_rec next\n").c_str());
		Cbuf_Execute();
		std::vector<std::string> expected = c.ran;
		expected.push_back("next");
		EXPECT_EQ(ran, expected);
		const std::string console = MV_CapturedConsole();
		EXPECT_EQ(MV_CountOf(console, "execing "), 16u) << console;
		EXPECT_EQ(MV_CountOf(console, "scripts nested more than 16 deep, the scripts that led to it "
		                              "are stopped\n"),
		          c.refused ? 1u : 0u)
		    << console;
	}
}

TEST(CommonTest, MillisecondsMonotonic) {
	int a = Sys_Milliseconds();
	int b = Sys_Milliseconds();
	EXPECT_GE(a, 0);
	EXPECT_LE(a, b);
	// A generous bound for two calls in a row; it catches a clock that jumps or counts in a much
	// finer unit.
	EXPECT_LT(b - a, 1000);
}

} // namespace
