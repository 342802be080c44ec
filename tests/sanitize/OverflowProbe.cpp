// Does what the overflow checks of a KIVEX_CHECK_OVERFLOW build must stop: `overflow_probe cast 1e300` converts the
// number to an int, `overflow_probe sum 2147483647` adds one to it. The numbers come from the command line, so that
// the compiler cannot see them. Past the fault it says that it went on.
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    int result = 0;
    if (std::strcmp(argv[1], "cast") == 0)
        result = static_cast<int>(std::strtod(argv[2], nullptr));
    else
        result = static_cast<int>(std::strtol(argv[2], nullptr, 10)) + 1;
    std::printf("the program went on with %d\n", result);
    return 0;
}
