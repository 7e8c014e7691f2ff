#pragma once
#include <cstdio>
#include <string>

namespace tarncam {

// Where a file of grab goes. A regular file, or a name not yet taken, is
// written beside it as NAME.part and renamed over it, so that no reader sees
// half a file. Anything else is written as it is, as cp does: standard output
// ("-"), a FIFO, a device, the target of a symbolic link; the file is made
// whole in a scratch file first and then copied there.
class OutputFile {
public:
    explicit OutputFile(std::string path) : path_(std::move(path)) {}
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Decides how to write; false with a message when the path cannot take a file.
    bool begin(std::string& error);
    // The name the writers write to.
    const std::string& writePath() const { return work_; }
    // Moves or copies the finished file to its place; false with a message.
    bool commit(std::string& error);

    bool toStdout() const { return path_ == "-"; }
    // The output as a message names it.
    std::string name() const { return toStdout() ? "standard output" : path_; }
    // Where messages about the output go: never into the output itself.
    std::FILE* messages() const { return toStdout() ? stderr : stdout; }

private:
    std::string path_;
    std::string work_;
    bool replace_ = false;  // rename over path_; else copy into it
    bool done_ = false;
};

}  // namespace tarncam
