// main() of test programs without windows: GoogleTest with the store lock's hold check.
#include "HoldCheck.h"

#include <gmock/gmock.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleMock(&argc, argv);
    kivex_test::InstallGTestHoldCheck();
    return RUN_ALL_TESTS();
}
