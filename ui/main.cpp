#include <cstdio>

int main()
{
    std::puts("Morvane: the window is not there yet; the splitting core is built and tested.");
    return 0;
}
