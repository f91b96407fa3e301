// The process's file size limit plays a full disk while it lives: a write
// past it fails with EFBIG instead of the signal ending the test.
#pragma once

#include <QtGlobal>

#include <csignal>
#include <sys/resource.h>

class FileSizeLimit {
public:
    explicit FileSizeLimit(qint64 bytes) : oldHandler_(std::signal(SIGXFSZ, SIG_IGN)) {
        if (::getrlimit(RLIMIT_FSIZE, &saved_) != 0) return;
        rlimit small = saved_;
        small.rlim_cur = rlim_t(bytes);
        set_ = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    // False when the system refused the limit: the disk is not full.
    bool Set() const { return set_; }
    ~FileSizeLimit() {
        if (set_) ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    void (*oldHandler_)(int);
    rlimit saved_{};
    bool set_ = false;
};
