// The GL log file: where it is made and what a failure does, without a
// context (opening the log makes no GL call).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/mv_engine_test.h"

namespace fs = std::filesystem;

TEST(GLLog, LongHomeGetsTheLogInsideItNotAtACutPath) {
	MV_EngineInit();
	const std::string saved = Cvar_VariableString("fs_homepath");
	// longer than any fixed 256-byte path buffer, well within the system's limit
	const std::string home = std::string(MV_TestHome()) + "/" + std::string(200, 'a') + "/" +
	                         std::string(200, 'b');
	Cvar_Set2("fs_homepath", home.c_str(), qtrue);

	QGL_EnableLogging(1);
	EXPECT_TRUE(QGL_LogFileOpen());
	QGL_LogComment("marker\n");
	QGL_Shutdown();
	Cvar_Set2("fs_homepath", saved.c_str(), qtrue);

	EXPECT_EQ(MV_ReadFile(home + "/gl.log"), "marker\n");
	// nothing was made at the first 255 bytes of the path
	std::error_code ec;
	for (const fs::directory_entry &e : fs::recursive_directory_iterator(MV_TestHome(), ec)) {
		if (e.is_regular_file()) {
			EXPECT_EQ(e.path().string(), home + "/gl.log");
		}
	}
}
