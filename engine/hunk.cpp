// The hunk: one block sized at start, handed out from both ends and reset as
// a whole; and the temporary allocator, a stack of heap blocks.
#include "engine/qcommon.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <unistd.h>

#define HUNK_ALIGN 16
#define TEMP_MAGIC 0x89537892u

static byte *hunkBase;
static size_t hunkSize;
static size_t hunkLow;  // bytes used from the bottom
static size_t hunkHigh; // bytes used from the top
static int hunkAllocations;

// Lies in front of every temporary block; 16 bytes keep the block aligned.
struct alignas(HUNK_ALIGN) tempHeader_t {
	uint32_t magic;
	int size;
	tempHeader_t *prev;
};
static tempHeader_t *tempTop;

void Hunk_Init(void) {
	if (hunkBase)
		return;
	cvar_t *megsVar = Cvar_Get("com_hunkMegs", "128", CVAR_LATCH | CVAR_ARCHIVE);
	int megs = megsVar ? megsVar->integer : 128;
	// Block sizes are signed 32-bit, so a larger hunk could not be used. A
	// value that cannot start the client must not be saved for the next start.
	const int maxMegs = INT_MAX / (1024 * 1024);
	Cvar_SetRange(megsVar, 1, maxMegs);
	if (megs < 1 || megs > maxMegs) {
		Com_Printf("com_hunkMegs must be between 1 and %i\n", maxMegs);
		Com_Error(ERR_FATAL, "Hunk data failed to allocate %i megs", megs);
	}
	size_t size = static_cast<size_t>(megs) * 1024 * 1024;
	void *base = nullptr;
	if (posix_memalign(&base, HUNK_ALIGN, size) != 0 || !base)
		Com_Error(ERR_FATAL, "Hunk data failed to allocate %i megs", megs);
	hunkBase = static_cast<byte *>(base);
	hunkSize = size;
	hunkLow = 0;
	hunkHigh = 0;
}

void Hunk_Shutdown(void) {
	while (tempTop) {
		tempHeader_t *prev = tempTop->prev;
		free(tempTop);
		tempTop = prev;
	}
	free(hunkBase);
	hunkBase = nullptr;
	hunkSize = hunkLow = hunkHigh = 0;
}

void *Hunk_Alloc(int size, ha_pref preference) {
	if (size < 0 || !hunkBase)
		Com_Error(ERR_FATAL, "Hunk_Alloc failed on %i", size);
	size_t need = (static_cast<size_t>(size) + HUNK_ALIGN - 1) & ~static_cast<size_t>(HUNK_ALIGN - 1);
	if (need > hunkSize - hunkLow - hunkHigh)
		Com_Error(ERR_FATAL, "Hunk_Alloc failed on %i", size);

	byte *block;
	if (preference == h_high) {
		hunkHigh += need;
		block = hunkBase + hunkSize - hunkHigh;
	} else {
		block = hunkBase + hunkLow;
		hunkLow += need;
	}
	// Blocks are reused after every Hunk_Clear, so they are cleared here.
	memset(block, 0, need);
	hunkAllocations++;
	return block;
}

void Hunk_Clear(void) {
	hunkLow = 0;
	hunkHigh = 0;
}

int Hunk_MemoryRemaining(void) {
	size_t left = hunkSize - hunkLow - hunkHigh;
	return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

// Temporary blocks come from the heap, so a large one (the bloom's 64 MiB
// zero buffer) never competes with the hunk.
void *Hunk_AllocateTempMemory(int size) {
	if (size < 0)
		Com_Error(ERR_FATAL, "Hunk_AllocateTempMemory: bad size %i", size);
	tempHeader_t *hdr =
	    static_cast<tempHeader_t *>(malloc(sizeof(tempHeader_t) + static_cast<size_t>(size)));
	if (!hdr)
		Com_Error(ERR_FATAL, "Hunk_AllocateTempMemory: failed on %i", size);
	hdr->magic = TEMP_MAGIC;
	hdr->size = size;
	hdr->prev = tempTop;
	tempTop = hdr;
	hunkAllocations++;
	return hdr + 1;
}

// Only the newest block may go back. The pointer is matched against the stack
// before anything is read through it, so a stray pointer is reported, not
// followed.
void Hunk_FreeTempMemory(void *buf) {
	if (tempTop && buf == static_cast<void *>(tempTop + 1)) {
		if (tempTop->magic != TEMP_MAGIC)
			Com_Error(ERR_FATAL, "Hunk_FreeTempMemory: bad magic");
		tempHeader_t *prev = tempTop->prev;
		tempTop->magic = 0;
		free(tempTop);
		tempTop = prev;
		return;
	}
	for (tempHeader_t *hdr = tempTop; hdr; hdr = hdr->prev)
		if (buf == static_cast<void *>(hdr + 1))
			Com_Error(ERR_FATAL, "Hunk_FreeTempMemory: not the last block");
	Com_Error(ERR_FATAL, "Hunk_FreeTempMemory: not a temporary block");
}

int Hunk_AllocationCount(void) { return hunkAllocations; }

// Resident set size in kilobytes from /proc, -1 where it cannot be read.
long long Sys_ResidentKilobytes(void) {
	FILE *f = fopen("/proc/self/statm", "r");
	if (!f)
		return -1;
	long long pages = 0, resident = 0;
	const int fields = fscanf(f, "%lld %lld", &pages, &resident);
	fclose(f);
	const long pageSize = sysconf(_SC_PAGESIZE);
	if (fields != 2 || resident < 0 || pageSize <= 0)
		return -1;
	return resident * (pageSize / 1024);
}

void Hunk_Meminfo_f(void) {
	size_t tempBytes = 0;
	int tempBlocks = 0;
	for (const tempHeader_t *hdr = tempTop; hdr; hdr = hdr->prev) {
		tempBytes += static_cast<size_t>(hdr->size);
		tempBlocks++;
	}
	Com_Printf("%9zu bytes total hunk\n", hunkSize);
	Com_Printf("%9zu bytes low used\n", hunkLow);
	Com_Printf("%9zu bytes high used\n", hunkHigh);
	Com_Printf("%9zu bytes in %i temporary blocks\n", tempBytes, tempBlocks);
	// what the heap hands out now, whatever it keeps back from the system
	const struct mallinfo2 heap = mallinfo2();
	Com_Printf("%9zu KB heap in use\n", (heap.uordblks + heap.hblkhd) / 1024);
	const long long resident = Sys_ResidentKilobytes();
	if (resident < 0)
		Com_Printf("resident memory unknown: /proc/self/statm unreadable\n");
	else
		Com_Printf("%9lld KB resident\n", resident);
}
