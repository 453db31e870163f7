#include "AppVersion.h"

#include <cstdio>

int main(int, char**)
{
    std::printf("%s %s\n", QUILLO_APP_NAME, QUILLO_APP_VERSION);
    return 0;
}
