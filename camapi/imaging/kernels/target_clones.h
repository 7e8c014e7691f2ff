#pragma once
// Builds a hot function once per instruction set, picked at load time.
// Sanitizer builds get a single build: the loader runs the picker before the
// sanitizer's runtime is up, which crashes the program.
#if defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define TARN_CLONES(...) __attribute__((target_clones(__VA_ARGS__)))
#else
#define TARN_CLONES(...)
#endif
