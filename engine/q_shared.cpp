/*
 * String comparison and copying that accept null pointers, and formatting cut to fit its buffer;
 * nothing here allocates.
 */
#include "engine/q_shared.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>

int Q_stricmp(const char *s1, const char *s2) {
	if (!s1 || !s2)
		return s1 == s2 ? 0 : (s1 ? 1 : -1);
	for (;; s1++, s2++) {
		// tolower is undefined for negative values other than EOF, hence the cast.
		int c1 = tolower(static_cast<unsigned char>(*s1));
		int c2 = tolower(static_cast<unsigned char>(*s2));
		if (c1 != c2)
			return c1 < c2 ? -1 : 1;
		if (!c1)
			return 0;
	}
}

void Q_strncpyz(char *dest, const char *src, int destsize) {
	if (!dest || destsize < 1)
		return;
	if (!src)
		src = "";
	strncpy(dest, src, destsize - 1);
	dest[destsize - 1] = 0;
}

int Com_sprintf(char *dest, int size, const char *fmt, ...) {
	if (size < 1)
		return 0;
	va_list ap;
	va_start(ap, fmt);
	int len = vsnprintf(dest, size, fmt, ap);
	va_end(ap);
	// vsnprintf returns the uncut length: 10 characters into size 8 give 7, the count stored.
	return len < 0 ? 0 : (len >= size ? size - 1 : len);
}

// Rotates through a few buffers so that several results can be alive at once.
const char *va(const char *format, ...) {
	static char strings[4][BIG_INFO_STRING];
	static int index;
	// A fifth call overwrites the first call's result.
	char *buf = strings[index++ & 3];
	va_list ap;
	va_start(ap, format);
	vsnprintf(buf, BIG_INFO_STRING, format, ap);
	va_end(ap);
	return buf;
}
