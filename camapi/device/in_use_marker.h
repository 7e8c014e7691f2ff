#pragma once
// A system-wide mark that a camera slot is taken. It is an abstract-namespace
// Unix socket bound under the slot's name: the kernel releases it the moment
// its owner closes it or dies, so a crash never leaves a camera marked busy.
#include <memory>
#include <string>

namespace tarn::device {

class InUseMarker {
public:
    enum class Result { Taken, Busy, Unavailable };

    // Takes the mark of `slot` in `scope`. Busy: another holder has it.
    // Unavailable: the mark could not be made at all (the camera may still
    // be used, unmarked).
    static Result acquire(const std::string& scope, int slot, std::unique_ptr<InUseMarker>& out);
    // True while someone holds the mark.
    static bool isHeld(const std::string& scope, int slot);
    // "QN CAMERA_02", qualified by the scope when it is not empty.
    static std::string name(const std::string& scope, int slot);

private:
    struct Key {
        explicit Key() = default;
    };

public:
    InUseMarker(Key, int fd) : fd_(fd) {}
    ~InUseMarker();
    InUseMarker(const InUseMarker&) = delete;
    InUseMarker& operator=(const InUseMarker&) = delete;

private:
    int fd_;
};

}  // namespace tarn::device
