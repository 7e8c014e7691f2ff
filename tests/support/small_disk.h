#pragma once
// A small memory file system mounted on a folder, as a disk that fills;
// unmounted when the object goes. Mounting needs root: mounted() says
// whether it took.
#include <sys/mount.h>

#include <filesystem>
#include <string>

namespace tarn::test {

class SmallDisk {
public:
    // size: as mount's "size=" takes it ("1m", "3m")
    SmallDisk(const std::string& dir, const std::string& size) : dir_(dir) {
        std::filesystem::create_directories(dir);
        mounted_ = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }

private:
    std::string dir_;
    bool mounted_ = false;
};

}  // namespace tarn::test
