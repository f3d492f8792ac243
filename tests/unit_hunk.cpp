// The hunk and the temporary allocator.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "support/mv_engine_test.h"

namespace {

// Empties the hunk before each test, so a test can compare Hunk_MemoryRemaining with what it read
// at its own start. The size test must leave a working hunk behind, since this set-up clears the
// hunk but does not size it.
class HunkTest : public ::testing::Test {
protected:
	void SetUp() override {
		MV_EngineInit();
		Hunk_Clear();
	}
};

bool AllZero(const void *p, size_t n) {
	const unsigned char *b = static_cast<const unsigned char *>(p);
	for (size_t i = 0; i < n; i++)
		if (b[i])
			return false;
	return true;
}

TEST_F(HunkTest, BlocksZeroFilledAndAlignedAfterReuse) {
	const int sizes[] = {1, 3, 16, 17, 1000};
	for (ha_pref pref : {h_low, h_high, h_dontcare}) {
		for (int size : sizes) {
			SCOPED_TRACE(size);
			void *p = Hunk_Alloc(size, pref);
			ASSERT_NE(p, nullptr);
			EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
			EXPECT_TRUE(AllZero(p, size));
			// Filled with a pattern so the zero check after the clear proves the memory was wiped
			// again, not merely untouched since the start.
			memset(p, 0xab, size);
		}
	}
	// the same memory handed out again after a clear comes back zeroed
	Hunk_Clear();
	for (ha_pref pref : {h_low, h_high})
		for (int size : sizes)
			EXPECT_TRUE(AllZero(Hunk_Alloc(size, pref), size));
}

TEST_F(HunkTest, BothEndsShareTheBlockAndCountAllocations) {
	int total = Hunk_MemoryRemaining();
	int count = Hunk_AllocationCount();
	char *low = static_cast<char *>(Hunk_Alloc(100, h_low));
	char *high = static_cast<char *>(Hunk_Alloc(100, h_high));
	EXPECT_LT(low, high);
	// 100 is rounded up to 7 * 16 = 112 at each end, so 224 bytes are gone.
	EXPECT_EQ(Hunk_MemoryRemaining(), total - 2 * 112); // rounded to 16
	void *t = Hunk_AllocateTempMemory(10);
	Hunk_FreeTempMemory(t);
	// Two hunk blocks and one temporary block; freeing the latter does not lower the count.
	EXPECT_EQ(Hunk_AllocationCount(), count + 3);
	Hunk_Clear();
	EXPECT_EQ(Hunk_MemoryRemaining(), total);
}

TEST_F(HunkTest, AllocFailureLeavesThroughErrorExit) {
	int left = Hunk_MemoryRemaining();
	// One byte too many, a negative size, and INT_MAX, which would overflow an int if it were
	// rounded up to 16.
	const int bad[] = {left + 1, -5, 2147483647};
	for (int size : bad) {
		SCOPED_TRACE(size);
		void *p = nullptr;
		EXPECT_TRUE(MV_CATCH_FATAL(p = Hunk_Alloc(size, h_low)));
		// The error exit leaves before the assignment, so p keeps its null.
		EXPECT_EQ(p, nullptr);
		EXPECT_EQ(mv_fatalMessage, "Hunk_Alloc failed on " + std::to_string(size));
		EXPECT_EQ(Hunk_MemoryRemaining(), left);
	}
	// what is left can still be taken whole
	void *p = nullptr;
	EXPECT_FALSE(MV_CATCH_FATAL(p = Hunk_Alloc(left, h_low)));
	EXPECT_NE(p, nullptr);
	EXPECT_EQ(Hunk_MemoryRemaining(), 0);
}

TEST_F(HunkTest, TempMemoryGivenBackInReverseOrder) {
	void *a = Hunk_AllocateTempMemory(10);
	void *b = Hunk_AllocateTempMemory(20);
	EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
	EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);

	// b was taken last and must go back first, so a is refused while b is out.
	EXPECT_TRUE(MV_CATCH_FATAL(Hunk_FreeTempMemory(a)));
	EXPECT_EQ(mv_fatalMessage, "Hunk_FreeTempMemory: not the last block");

	int local = 0;
	EXPECT_TRUE(MV_CATCH_FATAL(Hunk_FreeTempMemory(&local)));
	EXPECT_EQ(mv_fatalMessage, "Hunk_FreeTempMemory: not a temporary block");
	EXPECT_TRUE(MV_CATCH_FATAL(Hunk_FreeTempMemory(nullptr)));

	// the refused frees changed nothing: the right order still works
	EXPECT_FALSE(MV_CATCH_FATAL(Hunk_FreeTempMemory(b)));
	EXPECT_FALSE(MV_CATCH_FATAL(Hunk_FreeTempMemory(a)));
	// and a block cannot go back twice
	EXPECT_TRUE(MV_CATCH_FATAL(Hunk_FreeTempMemory(a)));

	EXPECT_TRUE(MV_CATCH_FATAL(Hunk_AllocateTempMemory(-1)));
	EXPECT_EQ(mv_fatalMessage, "Hunk_AllocateTempMemory: bad size -1");
}

TEST_F(HunkTest, LargeTempBlockServed) {
	// 4096 * 4096 texels at 4 bytes each make 67108864 bytes.
	const int size = 64 * 1024 * 1024; // a 4096 by 4096 bloom texture
	int left = Hunk_MemoryRemaining();
	void *p = nullptr;
	ASSERT_FALSE(MV_CATCH_FATAL(p = Hunk_AllocateTempMemory(size)));
	ASSERT_NE(p, nullptr);
	memset(p, 0, size);
	static_cast<unsigned char *>(p)[size - 1] = 1;
	// A size of 0 still yields a block, which has to be freed before the large one taken earlier.
	void *small = Hunk_AllocateTempMemory(0);
	EXPECT_NE(small, nullptr);
	Hunk_FreeTempMemory(small);
	Hunk_FreeTempMemory(p);
	EXPECT_EQ(Hunk_MemoryRemaining(), left);
}

TEST_F(HunkTest, HunkSizeOutOfRangeIsFatal) {
	const char *bad[] = {"0", "-4", "abc", "100000"};
	for (const char *megs : bad) {
		SCOPED_TRACE(megs);
		Hunk_Shutdown();
		Cvar_Set("com_hunkMegs", megs);
		EXPECT_TRUE(MV_CATCH_FATAL(Hunk_Init()));
		// The message gives the number as parsed, so "abc" is reported as 0 megs.
		EXPECT_EQ(mv_fatalMessage, std::string("Hunk data failed to allocate ") +
		                               std::to_string(Cvar_ParseInteger(megs)) + " megs");
		// no hunk: allocations fail the same clean way
		EXPECT_TRUE(MV_CATCH_FATAL(Hunk_Alloc(16, h_low)));
		EXPECT_EQ(mv_fatalMessage, "Hunk_Alloc failed on 16");
	}
	Cvar_Set("com_hunkMegs", "8");
	EXPECT_FALSE(MV_CATCH_FATAL(Hunk_Init()));
	EXPECT_EQ(Hunk_MemoryRemaining(), 8 * 1024 * 1024);
	Hunk_Shutdown();
	// The loop and the 8 meg check each shut the hunk down, so it is set up again for tests that
	// follow in the same process.
	Cvar_Set("com_hunkMegs", "128");
	Hunk_Init();
}

} // namespace
