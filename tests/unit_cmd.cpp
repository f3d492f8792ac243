// The tokenizer, the command buffer with wait, the command line and the
// error exit.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/mv_engine_test.h"

namespace {

std::vector<std::string> ran;

void Record_f(void) { ran.push_back(Cmd_Args()); }

class CmdTest : public ::testing::Test {
protected:
	void SetUp() override {
		MV_EngineInit();
		Cmd_AddCommand("t_rec", Record_f);
		Cbuf_Clear();
		ran.clear();
		MV_CaptureConsole();
	}
	void TearDown() override { Cmd_RemoveCommand("t_rec"); }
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
	EXPECT_STREQ(Cmd_Args(), "one two three");
	EXPECT_STREQ(Cmd_Argv(3), "");
	EXPECT_STREQ(Cmd_Argv(-1), "");

	std::string huge(20000, 'a');
	EXPECT_EQ(Tokens(huge.c_str()), V{});
}

TEST_F(CmdTest, BufferSplitsOnSemicolonAndNewlineOutsideQuotesAndComments) {
	Cbuf_AddText("t_rec 1; t_rec 2\nt_rec \"3;4\"\nt_rec 5 // c; t_rec 6\r\nt_rec 7;;\n");
	Cbuf_Execute();
	EXPECT_EQ(ran, (std::vector<std::string>{"1", "2", "3;4", "5", "7"}));

	ran.clear();
	Cbuf_AddText("t_rec last\n");
	Cbuf_ExecuteText(EXEC_INSERT, "t_rec first");
	Cbuf_Execute();
	EXPECT_EQ(ran, (std::vector<std::string>{"first", "last"}));

	ran.clear();
	Cbuf_ExecuteText(EXEC_NOW, "t_rec now");
	EXPECT_EQ(ran, (std::vector<std::string>{"now"}));
}

TEST_F(CmdTest, WaitPausesForFrames) {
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
	MV_CaptureConsole();
	Cmd_AddCommand("t_rec", Record_f);
	EXPECT_EQ(MV_CapturedConsole(), "Cmd_AddCommand: t_rec already defined\n");
	MV_CaptureConsole();
	Cmd_ExecuteString("T_REC x");
	EXPECT_EQ(ran, (std::vector<std::string>{"x"}));
	Cmd_ExecuteString("echo hello  there");
	EXPECT_EQ(MV_CapturedConsole(), "hello there\n");
}

TEST_F(CmdTest, CommandLineSetsThenQueuesCommands) {
	Com_ParseCommandLine("+set t_cl_a b +t_rec x y +set t_cl_c a+b +set t_cl_q \"x +y\" "
	                     "+set t_cl_n +t_rec z +set");
	Com_StartupVariable(nullptr);
	EXPECT_STREQ(Cvar_VariableString("t_cl_a"), "b");
	EXPECT_STREQ(Cvar_VariableString("t_cl_c"), "a+b");
	EXPECT_STREQ(Cvar_VariableString("t_cl_q"), "x +y");
	EXPECT_EQ(Cvar_FindVar("t_cl_n"), nullptr);
	std::string console = MV_CapturedConsole();
	EXPECT_NE(console.find("+set t_cl_n without a value"), std::string::npos) << console;
	EXPECT_NE(console.find("+set without a variable name"), std::string::npos) << console;

	// the +set lines are not queued; the others are, in order, once
	EXPECT_TRUE(Com_AddStartupCommands());
	EXPECT_FALSE(Com_AddStartupCommands());
	Cbuf_Execute();
	EXPECT_EQ(ran, (std::vector<std::string>{"x y", "z"}));
	EXPECT_STREQ(Cvar_VariableString("t_cl_a"), "b");
}

TEST_F(CmdTest, CommandLineMatchAppliesOnlyThatVariable) {
	Com_ParseCommandLine("+set t_m_one 1 +set t_m_two 2");
	Com_StartupVariable("t_m_two");
	EXPECT_EQ(Cvar_FindVar("t_m_one"), nullptr);
	EXPECT_STREQ(Cvar_VariableString("t_m_two"), "2");

	// the command line sets init-only variables, the console does not
	Cvar_Get("t_m_init", "0", CVAR_INIT);
	Com_ParseCommandLine("+set t_m_init 5");
	Com_StartupVariable(nullptr);
	EXPECT_EQ(Cvar_VariableIntegerValue("t_m_init"), 5);
	EXPECT_FALSE(Com_AddStartupCommands());
}

TEST_F(CmdTest, QuitOnlyRequests) {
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
	EXPECT_TRUE(MV_CATCH_FATAL(Com_Error(ERR_DROP, "caught %s", "here")));
	EXPECT_EQ(mv_fatalMessage, "caught here");
	// the guard against recursion is clear again after a handled error
	EXPECT_TRUE(MV_CATCH_FATAL(Com_Error(ERR_FATAL, "second")));
	EXPECT_EQ(mv_fatalMessage, "second");
}

void RaiseAgain(int, const char *) { Com_Error(ERR_FATAL, "again"); }

TEST(CommonTest, ErrorInsideErrorEndsInsteadOfLooping) {
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(
	    {
		    MV_EngineInit();
		    Com_SetErrorHandler(RaiseAgain);
		    Com_Error(ERR_FATAL, "first");
	    },
	    ::testing::ExitedWithCode(1), "");
}

void WriteScript(const std::string &qpath, const std::string &text) {
	const std::filesystem::path p = std::filesystem::path(MV_TestHome()) / "basemv" / qpath;
	std::filesystem::create_directories(p.parent_path());
	std::ofstream(p, std::ios::binary) << text;
}

TEST_F(CmdTest, ExecRunsTheScriptBeforeWhatFollowsIt) {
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
	std::filesystem::create_directories(std::filesystem::path(MV_TestHome()) / "basemv" / "t_dir.cfg");
	WriteScript("../t_outside.cfg", "t_rec outside");
	std::string big;
	while (big.size() <= 65536)
		big += "t_rec big\n";
	WriteScript("t_big.cfg", big);
	WriteScript("t_bin.cfg", std::string("t_rec x\n\0t_rec y\n", 17));

	const struct {
		const char *command, *message;
	} cases[] = {
	    {"exec", "usage: exec <filename>\n"},
	    {"exec a b", "usage: exec <filename>\n"},
	    {"exec t_missing", "couldn't exec t_missing.cfg: No such file or directory\n"},
	    {"exec t_dir", "couldn't exec t_dir.cfg: Is a directory\n"},
	    {"exec ../t_outside", "exec: refused \"../t_outside\": scripts must lie in the base folder\n"},
	    {"exec /etc/passwd", "exec: refused \"/etc/passwd\""},
	    {"exec t_big", "couldn't exec t_big.cfg: larger than the command buffer (65535 bytes)\n"},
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
}

TEST_F(CmdTest, ExecWithoutRoomInTheBufferLeavesTheQueueAsItWas) {
	// longer than the exec line whose room it would take over
	WriteScript("t_exec_small.cfg", "t_rec script // a comment to make it longer");
	std::string queued = "exec t_exec_small\n";
	int fillers = 0;
	for (; queued.size() + 8 < 65536 - 4; fillers++)
		queued += "t_rec f\n";
	Cbuf_AddText(queued.c_str());
	Cbuf_Execute();
	EXPECT_EQ(ran, std::vector<std::string>(fillers, "f"));
	EXPECT_NE(MV_CapturedConsole().find("couldn't exec t_exec_small.cfg: no room left in the command "
	                                    "buffer\n"),
	          std::string::npos);
}

TEST(CommonTest, MillisecondsMonotonic) {
	int a = Sys_Milliseconds();
	int b = Sys_Milliseconds();
	EXPECT_GE(a, 0);
	EXPECT_LE(a, b);
	EXPECT_LT(b - a, 1000);
}

} // namespace
