// Console variables: value derivation, latch, registration, names and flags.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/mv_cvar_text.h"
#include "support/mv_engine_test.h"

namespace {

// Brings the engine up and starts a fresh console capture before each test, so exact comparisons
// of printed text see only what came after set-up. Nothing here removes variables again, so the
// tests register under t_ names of their own instead of sharing one.
class CvarTest : public ::testing::Test {
protected:
	void SetUp() override {
		MV_EngineInit();
		MV_CaptureConsole();
	}
};

// The integer and the float are expected separately because each is read from the text in its own
// way: "1e40" gives integer 1, as reading stops at 'e', but float 0.
struct ValueCase {
	const char *text;
	int integer;
	float value;
};

TEST_F(CvarTest, ValuesDerivedFromText) {
	// Integers drop the fraction, so "6.9" gives 6, and stop at the limits instead of wrapping:
	// "2147483648", one above INT_MAX, gives INT_MAX. "1e-50" is too small for a float and becomes
	// 0, while its integer is still the leading 1.
	const ValueCase cases[] = {
	    {"0", 0, 0.0f},
	    {"0.5", 0, 0.5f},
	    {"6.9", 6, 6.9f},
	    {"6.5", 6, 6.5f},
	    {"2.9", 2, 2.9f},
	    {"-1", -1, -1.0f},
	    {"+5", 5, 5.0f},
	    {" 7", 7, 7.0f},
	    {"12abc", 12, 12.0f},
	    {"abc", 0, 0.0f},
	    {"", 0, 0.0f},
	    {"2147483647", INT_MAX, 2147483647.0f},
	    {"2147483648", INT_MAX, 2147483648.0f},
	    {"99999999999", INT_MAX, 99999999999.0f},
	    {"-2147483648", INT_MIN, -2147483648.0f},
	    {"-99999999999", INT_MIN, -99999999999.0f},
	    {"99999999999999999999999999", INT_MAX, 1e26f},
	    // not finite, or beyond a float: 0 so no NaN or infinity reaches GL
	    {"inf", 0, 0.0f},
	    {"-infinity", 0, 0.0f},
	    {"nan", 0, 0.0f},
	    {"1e40", 1, 0.0f},
	    {"-1e40", -1, 0.0f},
	    {"1e400", 1, 0.0f},
	    {"1e-50", 1, 0.0f},
	    // the integer stops at 'x'; the number reader takes hexadecimal
	    {"0x10", 0, 16.0f},
	};
	for (const ValueCase &c : cases) {
		SCOPED_TRACE(c.text);
		EXPECT_EQ(Cvar_ParseInteger(c.text), c.integer);
		// The comparison is exact. A NaN is unequal even to itself, so the "nan" row can pass only
		// if 0 came back.
		EXPECT_EQ(Cvar_ParseFloat(c.text), c.value);

		cvar_t *v = Cvar_Get("t_value", "0", 0);
		ASSERT_NE(v, nullptr);
		Cvar_Set("t_value", c.text);
		EXPECT_STREQ(v->string, c.text);
		EXPECT_EQ(v->integer, c.integer);
		EXPECT_EQ(v->value, c.value);
	}
}

TEST_F(CvarTest, LatchedChangeHeldBackWrittenAndAppliedAtRegistration) {
	cvar_t *v = Cvar_Get("t_latch", "128", CVAR_ARCHIVE | CVAR_LATCH);
	ASSERT_NE(v, nullptr);
	EXPECT_EQ(v->integer, 128);

	// A variable's name followed by a value takes the console's path, which honours the latch:
	// string and integer stay at 128 and only latchedString takes 256.
	Cmd_ExecuteString("t_latch 256");
	EXPECT_EQ(MV_CapturedConsole(), "t_latch will be changed upon restarting.\n");
	EXPECT_STREQ(v->string, "128");
	EXPECT_EQ(v->integer, 128);
	ASSERT_NE(v->latchedString, nullptr);
	EXPECT_STREQ(v->latchedString, "256");
	// The saved text carries the pending 256, not the active 128; otherwise the change would be
	// lost if the program ended before the next registration.
	EXPECT_NE(MV_WrittenVariables().find("seta t_latch \"256\"\n"), std::string::npos);

	// the same way through set, and the command line's +set after start
	MV_CaptureConsole();
	Cmd_ExecuteString("set t_latch 512");
	EXPECT_EQ(MV_CapturedConsole(), "t_latch will be changed upon restarting.\n");
	EXPECT_STREQ(v->latchedString, "512");

	// Registering again moves the pending 512 into string and integer and ignores the default of
	// 128. The same pointer comes back, so code that kept the handle sees the new value.
	cvar_t *again = Cvar_Get("t_latch", "128", CVAR_ARCHIVE | CVAR_LATCH);
	EXPECT_EQ(again, v);
	EXPECT_STREQ(v->string, "512");
	EXPECT_EQ(v->integer, 512);
	EXPECT_EQ(v->latchedString, nullptr);
	EXPECT_NE(MV_WrittenVariables().find("seta t_latch \"512\"\n"), std::string::npos);
}

TEST_F(CvarTest, LatchSetBackToCurrentClearsPendingAndCodeSetIsImmediate) {
	cvar_t *v = Cvar_Get("t_latch2", "4", CVAR_ARCHIVE | CVAR_LATCH);
	Cmd_ExecuteString("t_latch2 8");
	ASSERT_NE(v->latchedString, nullptr);
	MV_CaptureConsole();
	Cmd_ExecuteString("t_latch2 4");
	EXPECT_EQ(v->latchedString, nullptr);
	EXPECT_EQ(MV_CapturedConsole(), "");
	EXPECT_NE(MV_WrittenVariables().find("seta t_latch2 \"4\"\n"), std::string::npos);

	// the code's set (the renderer's ri.Cvar_Set) takes effect at once
	Cmd_ExecuteString("t_latch2 8");
	// With 8 pending again, this set has to drop it as well as store 16; a leftover 8 would
	// replace the 16 at the next registration.
	Cvar_Set("t_latch2", "16");
	EXPECT_STREQ(v->string, "16");
	EXPECT_EQ(v->integer, 16);
	EXPECT_EQ(v->latchedString, nullptr);
}

TEST_F(CvarTest, RegistrationOverUserValueKeepsItAndSetsReset) {
	Cmd_ExecuteString("set t_user 1");
	cvar_t *v = Cvar_FindVar("t_user");
	ASSERT_NE(v, nullptr);
	EXPECT_TRUE(v->flags & CVAR_USER_CREATED);

	// The registration adopts the user's variable: its "1" stays, the code's "0" becomes the reset
	// string and the user-created mark goes. Although CVAR_LATCH is among the new flags, nothing
	// is left pending.
	cvar_t *reg = Cvar_Get("t_user", "0", CVAR_ARCHIVE | CVAR_LATCH);
	EXPECT_EQ(reg, v);
	EXPECT_STREQ(v->string, "1");
	EXPECT_EQ(v->integer, 1);
	EXPECT_STREQ(v->resetString, "0");
	EXPECT_FALSE(v->flags & CVAR_USER_CREATED);
	EXPECT_TRUE(v->flags & CVAR_ARCHIVE);
	EXPECT_EQ(v->latchedString, nullptr);

	// a second registration with another default keeps the first reset value
	Cvar_Get("t_user", "7", 0);
	EXPECT_STREQ(v->resetString, "0");
	// A null value means a reset, which shows the default that was kept: "0" from the first
	// registration, not "7".
	Cvar_Set("t_user", nullptr);
	EXPECT_STREQ(v->string, "0");
}

TEST_F(CvarTest, SetaArchivesAndNamesAreCaseInsensitive) {
	Cmd_ExecuteString("seta t_Archived \"two words\"");
	cvar_t *v = Cvar_FindVar("T_ARCHIVED");
	ASSERT_NE(v, nullptr);
	EXPECT_STREQ(v->string, "two words");
	EXPECT_TRUE(v->flags & CVAR_ARCHIVE);
	EXPECT_NE(MV_WrittenVariables().find("seta t_Archived \"two words\"\n"), std::string::npos);

	Cmd_ExecuteString("set t_notarchived 3");
	EXPECT_EQ(MV_WrittenVariables().find("t_notarchived"), std::string::npos);
}

TEST_F(CvarTest, InvalidNamesRefused) {
	// The last name contains letters only, so its length is the sole reason to refuse it.
	const char *names[] = {"bad name", "a;b", "a\"b", "x.y", "a-b", "semi;", "",
	                       "abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcd"};
	for (const char *name : names) {
		SCOPED_TRACE(name);
		MV_CaptureConsole();
		EXPECT_FALSE(Cvar_ValidateName(name));
		EXPECT_EQ(Cvar_Get(name, "1", 0), nullptr);
		EXPECT_EQ(MV_CapturedConsole(), std::string("invalid cvar name string: ") + name + "\n");
		EXPECT_EQ(Cvar_Set2(name, "1", qfalse), nullptr);
		EXPECT_EQ(Cvar_FindVar(name), nullptr);
	}
	EXPECT_EQ(Cvar_Get(nullptr, "1", 0), nullptr);
	EXPECT_TRUE(Cvar_ValidateName("r_bloom_diamond_size"));
	EXPECT_TRUE(Cvar_ValidateName("R_Bloom2"));
}

TEST_F(CvarTest, ValuesThatWouldBreakTheConfigurationRefused) {
	// Saved lines have the form seta NAME "VALUE", so a quote inside the value would close it
	// early and leave the rest outside the quotes.
	cvar_t *v = Cvar_Get("t_text", "ok", CVAR_ARCHIVE);
	const char *values[] = {"a\"b", "a;b", "a\nb", "a\rb"};
	for (const char *value : values) {
		SCOPED_TRACE(value);
		MV_CaptureConsole();
		Cvar_Set2("t_text", value, qfalse);
		Cvar_Set("t_text", value);
		EXPECT_STREQ(v->string, "ok");
		EXPECT_NE(MV_CapturedConsole().find("invalid cvar value string for t_text"),
		          std::string::npos);
	}
	// the console line keeps a quoted ';' in one token, which is then refused
	Cmd_ExecuteString("set t_text \"x;y\"");
	EXPECT_STREQ(v->string, "ok");
	EXPECT_EQ(Cvar_FindVar("y"), nullptr);

	// any path the system accepts fits in a value; one character more is
	// refused, from the code and from the console alike, and never cut
	const std::string longest(PATH_MAX - 1, 'x'), tooLong(PATH_MAX, 'x');
	Cvar_Set("t_text", tooLong.c_str());
	EXPECT_STREQ(v->string, "ok");
	Cmd_ExecuteString(("set t_text " + tooLong).c_str());
	EXPECT_STREQ(v->string, "ok");
	Cmd_ExecuteString(("t_text " + tooLong).c_str());
	EXPECT_STREQ(v->string, "ok");
	Cmd_ExecuteString(("set t_text " + longest).c_str());
	EXPECT_EQ(v->string, longest);
	// a start-up variable that is never saved takes it whole: what it names
	// judges its length (a home longer than the system takes ends the start)
	cvar_t *init = Cvar_Get("t_init_long", tooLong.c_str(), CVAR_INIT);
	EXPECT_EQ(init->string, tooLong);

	// a registration always hands back a handle
	cvar_t *d = Cvar_Get("t_baddefault", "1;2", 0);
	ASSERT_NE(d, nullptr);
	// The bad character is dropped from the default, "1;2" becoming "12", where a bad name would
	// have given null.
	EXPECT_STREQ(d->string, "12");
}

TEST_F(CvarTest, ReadOnlyAndInitOnlyFromCode) {
	cvar_t *rom = Cvar_Get("t_rom", "1", CVAR_ROM);
	cvar_t *init = Cvar_Get("t_init", "1", CVAR_INIT);
	// Both flags stop the console, each with its own message; the sets from code further down pass
	// over them and change the value at once.
	Cmd_ExecuteString("t_rom 2");
	Cmd_ExecuteString("set t_init 2");
	EXPECT_EQ(MV_CapturedConsole(), "t_rom is read only.\nt_init is write protected.\n");
	EXPECT_STREQ(rom->string, "1");
	EXPECT_STREQ(init->string, "1");
	Cvar_Set("t_rom", "3");
	Cvar_Set("t_init", "3");
	EXPECT_EQ(rom->integer, 3);
	EXPECT_EQ(init->integer, 3);
}

TEST_F(CvarTest, ConsoleNamePrintsValue) {
	Cvar_Get("t_show", "5", 0);
	Cvar_Set("t_show", "6");
	Cmd_ExecuteString("t_show");
	EXPECT_EQ(MV_CapturedConsole(), "\"t_show\" is:\"6^7\" default:\"5^7\"\n");
}

TEST_F(CvarTest, SetValueFormatsAndChangeCounts) {
	cvar_t *v = Cvar_Get("t_setvalue", "0", 0);
	int count = v->modificationCount;
	Cvar_SetValue("t_setvalue", 3.0f);
	EXPECT_STREQ(v->string, "3");
	Cvar_SetValue("t_setvalue", 0.25f);
	EXPECT_STREQ(v->string, "0.25");
	EXPECT_EQ(v->value, 0.25f);
	Cvar_SetValue("t_setvalue", 1e20f);
	EXPECT_EQ(v->value, 1e20f);
	Cvar_SetValue("t_setvalue", NAN);
	EXPECT_EQ(v->value, 0.0f);
	// The sets to 3, 0.25, 1e20 and NaN gave four different texts, and each added one to the
	// count.
	EXPECT_EQ(v->modificationCount, count + 4);
	Cvar_SetValue("t_setvalue", NAN); // same text: not a change
	EXPECT_EQ(v->modificationCount, count + 4);

	EXPECT_EQ(Cvar_VariableIntegerValue("t_missing"), 0);
	EXPECT_EQ(Cvar_VariableValue("t_missing"), 0.0f);
	EXPECT_STREQ(Cvar_VariableString("t_missing"), "");
}

} // namespace
