// main() of the GL test programs: one headless Mesa context for the program.
#include <gtest/gtest.h>

#include "support/mv_test.h"

class MVGLEnvironment : public ::testing::Environment {
public:
	void SetUp() override { MV_RendererStart(640, 480); }
	void TearDown() override { MV_RendererShutdown(); }
};

int main(int argc, char **argv) {
	::testing::InitGoogleTest(&argc, argv);
	::testing::AddGlobalTestEnvironment(new MVGLEnvironment);
	return RUN_ALL_TESTS();
}
