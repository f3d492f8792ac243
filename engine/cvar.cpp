// Console variables.
#include "engine/qcommon.h"

#include <cctype>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#define FILE_HASH_SIZE 256
// A console text one longer than a value holds: a longer one is cut to
// that, and so refused, never taken cut.
#define CVAR_TEXT_BUFFER (CVAR_MAX_VALUE + 2)

// Each variable hangs on two chains: this list, walked for listing, saving and freeing, and one
// hash chain for lookups by name. Its storage stays put until Cvar_Shutdown, so a handle from
// Cvar_Get can be kept.
static cvar_t *cvarVars;
static cvar_t *cvarHash[FILE_HASH_SIZE];

// Letters are lowered first because lookups ignore case, so "Name" and "name" must land in the
// same chain. "ab" gives 97 * 31 + 98 = 3105, and 3105 & 255 = 33.
static unsigned Cvar_HashName(const char *name) {
	unsigned hash = 0;
	for (int i = 0; name[i]; i++)
		hash = hash * 31u + static_cast<unsigned>(tolower(static_cast<unsigned char>(name[i])));
	return hash & (FILE_HASH_SIZE - 1);
}

static char *Cvar_CopyString(const char *s) { return strdup(s ? s : ""); }

// ---- values -----------------------------------------------------------------------

// The text's leading decimal integer, as atoi reads it, but saturating where
// atoi would overflow.
int Cvar_ParseInteger(const char *s) {
	if (!s)
		return 0;
	while (*s == ' ' || (*s >= '\t' && *s <= '\r'))
		s++;
	qboolean negative = qfalse;
	if (*s == '+' || *s == '-') {
		negative = *s == '-' ? qtrue : qfalse;
		s++;
	}
	// The clamp stops at INT_MAX + 1, not INT_MAX, so that "-2147483648" keeps its exact value.
	// The next digit then makes at most 21474836489, which fits a long long. "12abc" gives 12 and
	// "abc" gives 0.
	long long v = 0;
	for (; *s >= '0' && *s <= '9'; s++) {
		v = v * 10 + (*s - '0');
		if (v > static_cast<long long>(INT_MAX) + 1)
			v = static_cast<long long>(INT_MAX) + 1; // keeps going without overflowing
	}
	if (negative)
		v = -v;
	if (v > INT_MAX)
		return INT_MAX;
	if (v < INT_MIN)
		return INT_MIN;
	return static_cast<int>(v);
}

// The text read as a number; anything that is not a finite single-precision
// value gives 0, so no NaN or infinity reaches a caller.
float Cvar_ParseFloat(const char *s) {
	if (!s)
		return 0.0f;
	char *end;
	double d = strtod(s, &end);
	if (end == s || !std::isfinite(d) || std::fabs(d) > FLT_MAX)
		return 0.0f;
	return static_cast<float>(d);
}

qboolean Cvar_ValidateName(const char *name) {
	if (!name || !name[0])
		return qfalse;
	size_t len = 0;
	for (const char *p = name; *p; p++, len++) {
		unsigned char c = static_cast<unsigned char>(*p);
		if (!isalnum(c) && c != '_')
			return qfalse;
	}
	return len <= CVAR_MAX_NAME ? qtrue : qfalse;
}

// A quote, ';' or line break would break the configuration line it is saved
// in, and a longer text would not fit the line. A start-up variable that is
// never saved takes any length: what it names (the home folder) judges it.
static qboolean Cvar_ValidateValue(const char *value, int flags) {
	if (strpbrk(value, "\";\n\r"))
		return qfalse;
	return ((flags & CVAR_INIT) && !(flags & CVAR_ARCHIVE)) || strlen(value) <= CVAR_MAX_VALUE
	           ? qtrue
	           : qfalse;
}

// Keeps the text and both numbers in step. The new value must not point into var->string, which is
// freed before the copy is made.
static void Cvar_SetString(cvar_t *var, const char *value) {
	free(var->string);
	var->string = Cvar_CopyString(value);
	var->value = Cvar_ParseFloat(var->string);
	// The integer is read from the text, not cut from the float: "1e3" has value 1000 but integer
	// 1.
	var->integer = Cvar_ParseInteger(var->string);
	var->modified = qtrue;
	var->modificationCount++;
}

// ---- lookup and registration ----------------------------------------------------

cvar_t *Cvar_FindVar(const char *var_name) {
	if (!var_name)
		return nullptr;
	for (cvar_t *var = cvarHash[Cvar_HashName(var_name)]; var; var = var->hashNext)
		if (!Q_stricmp(var_name, var->name))
			return var;
	return nullptr;
}

// Checks neither name nor duplicates; callers validate the text and look the name up first. The
// variable starts out as modified, so its first value counts as a change.
static cvar_t *Cvar_Create(const char *name, const char *value, int flags) {
	cvar_t *var = static_cast<cvar_t *>(calloc(1, sizeof(cvar_t)));
	var->name = Cvar_CopyString(name);
	var->string = Cvar_CopyString(value);
	var->resetString = Cvar_CopyString(value);
	var->latchedString = nullptr;
	var->flags = flags;
	var->modified = qtrue;
	var->modificationCount = 1;
	var->value = Cvar_ParseFloat(value);
	var->integer = Cvar_ParseInteger(value);
	var->next = cvarVars;
	cvarVars = var;
	unsigned hash = Cvar_HashName(name);
	var->hashNext = cvarHash[hash];
	cvarHash[hash] = var;
	return var;
}

cvar_t *Cvar_Get(const char *var_name, const char *var_value, int flags) {
	if (!var_name || !var_value) {
		Com_Printf("^3WARNING: Cvar_Get: NULL parameter\n");
		return nullptr;
	}
	if (!Cvar_ValidateName(var_name)) {
		Com_Printf("invalid cvar name string: %s\n", var_name);
		return nullptr;
	}
	// The code's own defaults are trusted to be sane, but a handle must come
	// back whatever they hold.
	char cleaned[CVAR_MAX_VALUE + 1];
	if (!Cvar_ValidateValue(var_value, flags)) {
		Com_Printf("^3WARNING: invalid default for %s, bad characters removed\n", var_name);
		size_t n = 0;
		for (const char *p = var_value; *p && n < CVAR_MAX_VALUE; p++)
			if (!strchr("\";\n\r", *p))
				cleaned[n++] = *p;
		cleaned[n] = 0;
		var_value = cleaned;
	}

	cvar_t *var = Cvar_FindVar(var_name);
	if (var) {
		// A value the user set before the code registered it stays; the code's
		// default becomes what a reset goes back to.
		if ((var->flags & CVAR_USER_CREATED) && !(flags & CVAR_USER_CREATED)) {
			var->flags &= ~CVAR_USER_CREATED;
			free(var->resetString);
			var->resetString = Cvar_CopyString(var_value);
		}
		var->flags |= flags;
		if (!var->resetString[0]) {
			free(var->resetString);
			var->resetString = Cvar_CopyString(var_value);
		}
		// Registration is the moment a latched change takes effect.
		if (var->latchedString) {
			char *latched = var->latchedString;
			var->latchedString = nullptr;
			Cvar_Set2(var_name, latched, qtrue);
			free(latched);
		}
		return var;
	}
	return Cvar_Create(var_name, var_value, flags);
}

void Cvar_SetRange(cvar_t *var, int min, int max) {
	if (!var)
		return;
	var->ranged = qtrue;
	var->rangeMin = min;
	var->rangeMax = max;
}

// force: the code's own set, which bypasses read-only, init, latch and range.
cvar_t *Cvar_Set2(const char *var_name, const char *value, qboolean force) {
	if (!Cvar_ValidateName(var_name)) {
		Com_Printf("invalid cvar name string: %s\n", var_name ? var_name : "(null)");
		return nullptr;
	}

	cvar_t *var = Cvar_FindVar(var_name);
	if (!var) {
		if (!value)
			return nullptr;
		if (!Cvar_ValidateValue(value, 0)) {
			Com_Printf("invalid cvar value string for %s: %s\n", var_name, value);
			return nullptr;
		}
		// Made before the code registers it, so registration keeps its text.
		return Cvar_Create(var_name, value, CVAR_USER_CREATED);
	}

	if (!value)
		value = var->resetString;
	if (!Cvar_ValidateValue(value, var->flags)) {
		Com_Printf("invalid cvar value string for %s: %s\n", var_name, value);
		return var;
	}

	if (!force) {
		// a set that changes nothing is no attempt to change a protected value
		if ((var->flags & (CVAR_ROM | CVAR_INIT)) && !strcmp(value, var->string))
			return var;
		if (var->flags & CVAR_ROM) {
			Com_Printf("%s is read only.\n", var->name);
			return var;
		}
		if (var->flags & CVAR_INIT) {
			Com_Printf("%s is write protected.\n", var->name);
			return var;
		}
		if (var->ranged) {
			const int v = Cvar_ParseInteger(value);
			if (v < var->rangeMin || v > var->rangeMax) {
				Com_Printf("%s must be between %i and %i, \"%s\" refused\n", var->name,
				           var->rangeMin, var->rangeMax, value);
				return var;
			}
		}
		if (var->flags & CVAR_LATCH) {
			if (var->latchedString && !strcmp(value, var->latchedString))
				return var;
			free(var->latchedString);
			var->latchedString = nullptr;
			if (!strcmp(value, var->string))
				return var; // back to the value in force: nothing pending
			var->latchedString = Cvar_CopyString(value);
			Com_Printf("%s will be changed upon restarting.\n", var->name);
			return var;
		}
	} else if (var->latchedString) {
		free(var->latchedString);
		var->latchedString = nullptr;
	}

	if (!strcmp(value, var->string))
		return var;
	Cvar_SetString(var, value);
	return var;
}

void Cvar_Set(const char *var_name, const char *value) { Cvar_Set2(var_name, value, qtrue); }

void Cvar_SetValue(const char *var_name, float value) {
	char text[64];
	// The range is tested before the cast, since converting an out-of-range float to int is
	// undefined. 3.0 is stored as "3" and 0.5 as "0.5"; nine digits are enough to read any finite
	// float back exactly.
	if (std::isfinite(value) && std::fabs(value) < 2147483648.0f &&
	    value == static_cast<float>(static_cast<int>(value)))
		Com_sprintf(text, sizeof(text), "%i", static_cast<int>(value));
	else
		Com_sprintf(text, sizeof(text), "%.9g", value);
	Cvar_Set(var_name, text);
}

float Cvar_VariableValue(const char *var_name) {
	cvar_t *var = Cvar_FindVar(var_name);
	return var ? var->value : 0.0f;
}

// An unknown name reads as 0, which keeps Com_DPrintf quiet before "developer" exists.
int Cvar_VariableIntegerValue(const char *var_name) {
	cvar_t *var = Cvar_FindVar(var_name);
	return var ? var->integer : 0;
}

// The result is the variable's own text, freed when the value next changes, so a caller that keeps
// it must copy it.
const char *Cvar_VariableString(const char *var_name) {
	cvar_t *var = Cvar_FindVar(var_name);
	return var ? var->string : "";
}

// ---- console ----------------------------------------------------------------------

static void Cvar_JoinArgs(int first, char *out, size_t size) {
	// Tokens are joined by single blanks, so spacing outside quotes is not preserved; text beyond
	// the buffer is cut.
	out[0] = 0;
	for (int i = first; i < Cmd_Argc(); i++) {
		if (i > first)
			strncat(out, " ", size - strlen(out) - 1);
		strncat(out, Cmd_Argv(i), size - strlen(out) - 1);
	}
}

qboolean Cvar_Command(void) {
	cvar_t *var = Cvar_FindVar(Cmd_Argv(0));
	if (!var)
		return qfalse;
	if (Cmd_Argc() == 1) {
		Com_Printf("\"%s\" is:\"%s^7\" default:\"%s^7\"\n", var->name, var->string,
		           var->resetString);
		if (var->latchedString)
			Com_Printf("latched: \"%s\"\n", var->latchedString);
		return qtrue;
	}
	char value[CVAR_TEXT_BUFFER];
	Cvar_JoinArgs(1, value, sizeof(value));
	Cvar_Set2(var->name, value, qfalse);
	return qtrue;
}

static void Cvar_SetCommon(int addFlags) {
	if (Cmd_Argc() < 3) {
		Com_Printf("usage: %s <variable> <value>\n", Cmd_Argv(0));
		return;
	}
	char name[MAX_STRING_CHARS];
	char value[CVAR_TEXT_BUFFER];
	Q_strncpyz(name, Cmd_Argv(1), sizeof(name));
	Cvar_JoinArgs(2, value, sizeof(value));
	cvar_t *var = Cvar_Set2(name, value, qfalse);
	if (var)
		var->flags |= addFlags;
}

static void Cvar_Set_f(void) { Cvar_SetCommon(0); }

static void Cvar_Seta_f(void) { Cvar_SetCommon(CVAR_ARCHIVE); }

// A valid but unknown name does nothing and prints nothing.
static void Cvar_Reset_f(void) {
	if (Cmd_Argc() != 2) {
		Com_Printf("usage: reset <variable>\n");
		return;
	}
	char name[MAX_STRING_CHARS];
	Q_strncpyz(name, Cmd_Argv(1), sizeof(name));
	Cvar_Set2(name, nullptr, qfalse);
}

static void Cvar_List_f(void) {
	int count = 0;
	for (cvar_t *var = cvarVars; var; var = var->next, count++)
		Com_Printf("%c%c%c %s \"%s\"\n", (var->flags & CVAR_ARCHIVE) ? 'A' : ' ',
		           (var->flags & CVAR_LATCH) ? 'L' : ' ',
		           (var->flags & (CVAR_ROM | CVAR_INIT)) ? 'R' : ' ', var->name, var->string);
	Com_Printf("%i total cvars\n", count);
}

void Cvar_Init(void) {
	static qboolean initialised;
	if (initialised)
		return;
	initialised = qtrue;
	Cmd_AddCommand("set", Cvar_Set_f);
	Cmd_AddCommand("seta", Cvar_Seta_f);
	Cmd_AddCommand("reset", Cvar_Reset_f);
	Cmd_AddCommand("cvarlist", Cvar_List_f);
}

// qsort passes pointers to the array's elements, which are themselves pointers, hence the double
// step to the name.
static int Cvar_CompareNames(const void *a, const void *b) {
	return Q_stricmp((*static_cast<cvar_t *const *>(a))->name,
	                 (*static_cast<cvar_t *const *>(b))->name);
}

// Sorted, so that the file reads the same from one run to the next.
void Cvar_WriteVariables(FILE *f) {
	if (!f)
		return;
	// The first pass sizes the array for the second, so both must use the same test.
	int count = 0;
	for (cvar_t *var = cvarVars; var; var = var->next)
		if (var->flags & CVAR_ARCHIVE)
			count++;
	if (!count)
		return;
	cvar_t **list = static_cast<cvar_t **>(malloc(sizeof(cvar_t *) * count));
	int n = 0;
	for (cvar_t *var = cvarVars; var; var = var->next)
		if (var->flags & CVAR_ARCHIVE)
			list[n++] = var;
	qsort(list, n, sizeof(cvar_t *), Cvar_CompareNames);
	for (int i = 0; i < n; i++) {
		const cvar_t *var = list[i];
		// A pending value is saved in place of the one in force, so the next start picks it up.
		fprintf(f, "seta %s \"%s\"\n", var->name,
		        var->latchedString ? var->latchedString : var->string);
	}
	free(list);
}

// Every handle and string pointer handed out earlier is dead after this. Both the list and the
// hash table are cleared, so later lookups find nothing instead of freed memory.
void Cvar_Shutdown(void) {
	cvar_t *var = cvarVars;
	while (var) {
		cvar_t *next = var->next;
		free(var->name);
		free(var->string);
		free(var->resetString);
		free(var->latchedString);
		free(var);
		var = next;
	}
	cvarVars = nullptr;
	memset(cvarHash, 0, sizeof(cvarHash));
}
