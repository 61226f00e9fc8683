#include <stdio.h>

/* Prints a fixed two-line message and exits with status 0. */
int main (void)
{
    puts ("Probe.\n  Discovered");
    return 0;
}
