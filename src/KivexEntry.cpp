#include "KivexRun.h"

int main(int argc, char* argv[]) { return RunKivex(argc, argv); }
