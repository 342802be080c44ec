// A stand-in for a program start in the single-instance test: takes the program's instance lock in the settings
// folder named second on its command line and, when it holds it, says so by creating the file named first and
// keeps running until killed; a start whose folder is taken ends at once with exit code 3.
#include "platform/SingleInstance.h"

#include <fstream>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    platform::SingleInstanceLock lock("KiveAppMutex", argv[2]);
    if (!lock.Acquire())
        return 3;
    std::ofstream(argv[1]) << getpid() << '\n';
    for (;;)
        pause();
}
