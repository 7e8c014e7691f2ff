#include <stdio.h>

int tarn_header_c_compiles(void);

int main(void) {
    int rc = tarn_header_c_compiles();
    printf("%s\n", rc == 0 ? "header usable from C: ok" : "null handle not refused");
    return rc;
}
