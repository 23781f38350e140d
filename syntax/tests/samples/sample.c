#include <stdio.h>

/* Prints a count. */
int main(void) {
    int count = 42;
    printf("%d\n", count);
    return 0;
}
