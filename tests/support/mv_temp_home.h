// A fresh home folder for each end-to-end test, removed after it, with a
// folder beside it for the files the client must leave alone.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "support/mv_engine_test.h"

class MV_TempHome : public ::testing::Test {
protected:
	std::filesystem::path root;    // holds both; nothing else is in it
	std::filesystem::path home;    // root/home, empty at the start
	std::filesystem::path outside; // root/outside, empty at the start

	void SetUp() override {
		char tmpl[] = "/tmp/mvhome.XXXXXX";
		ASSERT_NE(mkdtemp(tmpl), nullptr);
		root = tmpl;
		home = root / "home";
		outside = root / "outside";
		std::filesystem::create_directory(home);
		std::filesystem::create_directory(outside);
	}
	void TearDown() override {
		std::error_code ec;
		std::filesystem::remove_all(root, ec);
	}

	// Everything under root but inside the home, as MV_TreeListing gives it.
	std::map<std::string, std::string> OutsideTheHome() const {
		return MV_TreeListing(root.string(), home.string());
	}
};
