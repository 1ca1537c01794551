#pragma once
// STAND-IN, to be replaced by runtime/host_files (writeFileAtomically, createFileExclusively)
// when it lands: the backends' own writes (screenshots, the window settings) go through these
// two until then, and through the one safe writer after.
//
// Both write a temporary file beside the target, created exclusively without following links,
// flush it to the disk and then put it in place: writeFileAtomically replaces the target,
// writeNewFile never does (false with EEXIST in `error` when the name is taken).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <span>
#include <string>

namespace kalmir::platform::standin {

inline int writeTemporary(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                          std::filesystem::path& temporary) {
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        temporary = target;
        temporary += ".tmp-" + std::to_string(random());
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return errno;
        std::size_t done = 0;
        int error = 0;
        while (done < bytes.size() && error == 0) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno != EINTR) error = errno;
            if (n > 0) done += static_cast<std::size_t>(n);
        }
        if (error == 0 && ::fsync(fd) != 0) error = errno;
        if (::close(fd) != 0 && error == 0) error = errno;
        if (error != 0) ::unlink(temporary.c_str());
        return error;
    }
    return EEXIST;
}

inline void syncFolder(const std::filesystem::path& target) {
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

inline bool writeFileAtomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                                std::string& error) {
    std::filesystem::path temporary;
    if (const int e = writeTemporary(target, bytes, temporary); e != 0) {
        error = std::strerror(e);
        return false;
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        error = std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    syncFolder(target);
    return true;
}

inline bool writeNewFile(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                         std::string& error) {
    std::filesystem::path temporary;
    if (const int e = writeTemporary(target, bytes, temporary); e != 0) {
        error = std::strerror(e);
        return false;
    }
    // A hard link is made only where no file of that name exists.
    const bool linked = ::link(temporary.c_str(), target.c_str()) == 0;
    const int e = errno;
    ::unlink(temporary.c_str());
    if (!linked) {
        error = e == EEXIST ? "EEXIST" : std::strerror(e);
        return false;
    }
    syncFolder(target);
    return true;
}

}  // namespace kalmir::platform::standin
