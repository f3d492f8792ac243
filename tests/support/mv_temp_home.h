// A fresh home folder for each end-to-end test, removed after it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

class MV_TempHome : public ::testing::Test {
protected:
	std::filesystem::path home;

	void SetUp() override {
		char tmpl[] = "/tmp/mvhome.XXXXXX";
		ASSERT_NE(mkdtemp(tmpl), nullptr);
		home = tmpl;
	}
	void TearDown() override {
		std::error_code ec;
		std::filesystem::remove_all(home, ec);
	}
};
