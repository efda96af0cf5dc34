#pragma once

// A directory nobody may write into while the guard lives, the superuser included: the tests of
// a failed install run as root in some environments, and root writes anywhere through the
// capability CAP_DAC_OVERRIDE. The guard takes the write bits from the directory and that
// capability from the effective set of the calling thread (the one that installs), and gives
// both back when it goes.

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace lumora::fixture {

class WriteProtection {
public:
    explicit WriteProtection(std::string directory) : directory_(std::move(directory)) {
        struct stat st;
        if (::stat(directory_.c_str(), &st) != 0)
            return;
        mode_ = st.st_mode & 07777;
        ::chmod(directory_.c_str(), mode_ & ~0222);
        setOverride(false);
        active_ = true;
    }
    ~WriteProtection() { release(); }
    WriteProtection(const WriteProtection&) = delete;
    WriteProtection& operator=(const WriteProtection&) = delete;

    // Makes the directory writable again before the guard goes.
    void release() {
        if (!active_)
            return;
        active_ = false;
        setOverride(true);
        ::chmod(directory_.c_str(), mode_);
    }

    // Whether a file really cannot be created there now: a system that grants the write anyway
    // cannot run the test.
    bool holds() const {
        const std::string probe = directory_ + "/write-probe";
        if (std::ofstream(probe).good()) {
            std::error_code ignored;
            std::filesystem::remove(probe, ignored);
            return false;
        }
        return true;
    }

private:
    // Only the effective set changes; the permitted set keeps the capability to take it back.
    static void setOverride(bool on) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] = {};
        if (::syscall(SYS_capget, &header, data) != 0)
            return;
        const unsigned bit = 1u << CAP_DAC_OVERRIDE;
        if (on) {
            data[0].effective |= data[0].permitted & bit;
        } else {
            data[0].effective &= ~bit;
        }
        ::syscall(SYS_capset, &header, data);
    }

    std::string directory_;
    mode_t mode_ = 0;
    bool active_ = false;
};

}  // namespace lumora::fixture
