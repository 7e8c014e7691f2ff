/*
 * Runs the three C header checks in order; at the first that returns nonzero it prints a message
 * and exits with 1, otherwise it prints ok and exits with 0.
 */
#include <stdio.h>

int tarn_header_c_compiles(void);
int tarn_header_c_window_helpers(void);
int tarn_header_c_info(void);

int main(void) {
    if (tarn_header_c_compiles() != 0) {
        printf("null handle not refused\n");
        return 1;
    }
    if (tarn_header_c_window_helpers() != 0) {
        printf("decimation factor or window rule wrong\n");
        return 1;
    }
    if (tarn_header_c_info() != 0) {
        /* The info check is called a second time here only to print the code it failed with. */
        printf("status texts or version wrong (%d)\n", tarn_header_c_info());
        return 1;
    }
    printf("header usable from C: ok\n");
    return 0;
}
