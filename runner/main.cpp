// The zelmor program: hands its arguments to the application library and returns its result.
#include "app_entry.h"

int main(int argc, char **argv)
{
    return zelmor::runApplication(argc, argv) == 0 ? 0 : 1;
}
