// The whole program, as main() starts it.
#pragma once

#include <functional>

// Runs the program with the command line given and returns its exit code. platformReady, when set, is called
// once the application object and the platform layer exist, before the program starts up.
int RunKivex(int argc, char* argv[], const std::function<void()>& platformReady = {});
