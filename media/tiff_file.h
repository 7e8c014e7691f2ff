#pragma once
#include <string>

struct tiff;

namespace tarn::media {

// A TIFF being written: opened beside its final name and renamed over it
// by commit(), so a reader never sees half a file and a failed write leaves
// no file. libtiff's messages about this file are collected for the caller.
//
// Not thread-safe; separate files may be written on separate threads.
class TiffFile {
public:
    TiffFile() = default;
    ~TiffFile();  // without commit(): the partial file is removed
    TiffFile(const TiffFile&) = delete;
    TiffFile& operator=(const TiffFile&) = delete;

    bool open(const std::string& path);
    tiff* handle() const { return tif_; }
    // Flushes, closes and renames; false with error() when anything failed.
    bool commit();
    // "PATH: reason", the first failure.
    const std::string& error() const { return error_; }
    // Records a failure of the caller's own.
    void fail(const std::string& reason);

private:
    static int onError(tiff*, void* self, const char* module, const char* fmt, va_list ap);

    tiff* tif_ = nullptr;
    std::string path_, partial_, error_;
};

}  // namespace tarn::media
