// A stand-in for a program start in the single-instance test: takes the program's instance lock and, when it
// holds it, says so by creating the file named on its command line and keeps running until killed; a second
// start ends at once with exit code 3.
#include "platform/SingleInstance.h"

#include <fstream>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    platform::SingleInstanceLock lock("KiveAppMutex");
    if (!lock.Acquire())
        return 3;
    std::ofstream(argv[1]) << getpid() << '\n';
    for (;;)
        pause();
}
