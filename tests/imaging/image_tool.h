/*
 * Runs shell commands through `popen` and collects their standard output, with standard error sent
 * to `/dev/null`. `haveTool` uses this to find out whether a named program is on the path before a
 * test depends on it.
 */
#pragma once
// ImageMagick's command-line tools as an independent reader of our files.
#include <array>
#include <cstdio>
#include <memory>
#include <string>

namespace tarn::imaging::test {

// Returns false only when `popen` fails; a command that runs and fails still returns true, with
// whatever it printed in `output`, which is cleared first.
inline bool runTool(const std::string& command, std::string& output) {
    // Deleter that makes `pclose` run however the function returns.
    struct Closer {
        void operator()(std::FILE* f) const { pclose(f); }
    };
    // The redirection is POSIX shell syntax.
    std::unique_ptr<std::FILE, Closer> pipe(popen((command + " 2>/dev/null").c_str(), "r"));
    if (!pipe) return false;
    output.clear();
    std::array<char, 256> buf{};
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe.get())) > 0) output.append(buf.data(), n);
    return true;
}

// `command -v` prints the program's path when it exists and nothing otherwise, so non-empty output
// means found.
inline bool haveTool(const char* name) {
    std::string out;
    return runTool(std::string("command -v ") + name, out) && !out.empty();
}

}  // namespace tarn::imaging::test
