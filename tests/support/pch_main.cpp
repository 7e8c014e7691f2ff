// The program that owns the test programs' precompiled headers; it is never run.
int main() { return 0; }
