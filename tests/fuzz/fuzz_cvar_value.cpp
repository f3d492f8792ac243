// The integer and float values of any text, against an independent reading.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/qcommon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	std::string text(reinterpret_cast<const char *>(data), size);
	const char *s = text.c_str();

	// strtol reads the same leading decimal integer and saturates at the long
	// range, which clamps to the int range.
	long expected = strtol(s, nullptr, 10);
	if (expected > INT_MAX)
		expected = INT_MAX;
	if (expected < INT_MIN)
		expected = INT_MIN;
	// strtol also takes a sign followed by nothing as 0, as atoi does
	if (Cvar_ParseInteger(s) != expected)
		abort();

	float value = Cvar_ParseFloat(s);
	if (!std::isfinite(value))
		abort();
	return 0;
}
