/*
 * Wraps a libtiff handle that writes to NAME.part. open() installs onError for this object and a
 * handler that discards warnings, and fail() keeps only the first error. commit() flushes and
 * closes the file, then renames it over NAME only if no error was recorded. The destructor closes
 * a handle still open and removes the part file whenever commit() did not succeed.
 */
#include "tiff_file.h"

#include <tiffio.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace tarn::media {

TiffFile::~TiffFile() {
    if (tif_) TIFFClose(tif_);
    // partial_ is cleared only after a successful commit or a failed open, so any other path
    // deletes the part file.
    if (!partial_.empty()) std::remove(partial_.c_str());
}

namespace {

int quietWarning(tiff*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

int TiffFile::onError(tiff*, void* self, const char*, const char* fmt, va_list ap) {
    // Read before vsnprintf, which may change errno.
    const int cause = errno;  // a failed write() leaves it set: "No space left on device"
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    std::string reason = text;
    if (cause) reason += std::string(" (") + std::strerror(cause) + ")";
    static_cast<TiffFile*>(self)->fail(reason);
    return 1;  // handled: nothing goes to standard error
}

bool TiffFile::open(const std::string& path) {
    path_ = path;
    partial_ = path + ".part";
    error_.clear();
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    // The handler gets this as self, so the TiffFile must not move while the handle is open.
    TIFFOpenOptionsSetErrorHandlerExtR(options, &TiffFile::onError, this);
    TIFFOpenOptionsSetWarningHandlerExtR(options, &quietWarning, nullptr);
    // Cleared so that a nonzero errno after the open comes from this open.
    errno = 0;
    tif_ = TIFFOpenExt(partial_.c_str(), "w", options);
    TIFFOpenOptionsFree(options);
    if (!tif_) {
        if (errno)
            error_ = path_ + ": " + std::strerror(errno);
        else if (error_.empty())
            fail("cannot create the file");
        // Cleared so that the destructor does not remove a file of that name, which this open
        // never made.
        partial_.clear();
        return false;
    }
    return true;
}

void TiffFile::fail(const std::string& reason) {
    if (error_.empty()) error_ = path_ + ": " + reason;
}

bool TiffFile::commit() {
    if (!tif_) return false;
    errno = 0;
    if (!TIFFFlush(tif_)) fail(errno ? std::strerror(errno) : "cannot write the file");
    TIFFClose(tif_);
    tif_ = nullptr;
    // The part file is renamed only when the flush and everything before it went without error.
    if (error_.empty() && std::rename(partial_.c_str(), path_.c_str()) != 0) fail(std::strerror(errno));
    if (!error_.empty()) return false;
    partial_.clear();
    return true;
}

}  // namespace tarn::media
