// The morvanta executable.
#include "engine/qcommon.h"

int main(int argc, char **argv) {
	Com_Init(argc, argv);
	Com_Shutdown();
	return 0;
}
