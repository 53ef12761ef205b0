#include "SafeCopy.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick {

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const { return m_fd; }
    bool IsOpen() const { return m_fd >= 0; }
    // Closes now and reports what close reported: on some filesystems a write error shows only
    // here.
    bool Close() {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

std::string FileNameOf(const std::string& strPath) {
    const size_t nSlash = strPath.rfind('/');
    return nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
}

bool WriteAll(int fd, const char* pData, size_t nLength) {
    while (nLength > 0) {
        const ssize_t nWritten = ::write(fd, pData, nLength);
        if (nWritten < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        pData += nWritten;
        nLength -= static_cast<size_t>(nWritten);
    }
    return true;
}

bool CopyContent(int fdSource, int fdTarget) {
    std::array<char, 64 * 1024> buffer;
    for (;;) {
        const ssize_t nRead = ::read(fdSource, buffer.data(), buffer.size());
        if (nRead < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (nRead == 0) {
            return true;
        }
        if (!WriteAll(fdTarget, buffer.data(), static_cast<size_t>(nRead))) {
            return false;
        }
    }
}

} // namespace

bool CopyFileIntoFolder(const std::string& strSource, const std::string& strFolder) {
    const std::string strName = FileNameOf(strSource);
    if (strName.empty() || strName == "." || strName == "..") {
        return false;
    }
    FileDescriptor source(::open(strSource.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat sourceStat {};
    if (!source.IsOpen() || ::fstat(source.Get(), &sourceStat) != 0 ||
        !S_ISREG(sourceStat.st_mode)) {
        return false;
    }

    const std::string strTarget = strFolder + "/" + strName;
    struct stat targetStat {};
    if (::stat(strTarget.c_str(), &targetStat) == 0 && targetStat.st_dev == sourceStat.st_dev &&
        targetStat.st_ino == sourceStat.st_ino) {
        return false;
    }

    FileDescriptor target(
        ::open(strTarget.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!target.IsOpen() || !CopyContent(source.Get(), target.Get()) ||
        ::fsync(target.Get()) != 0 || ::syncfs(target.Get()) != 0 || !target.Close()) {
        return false;
    }

    FileDescriptor folder(::open(strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return folder.IsOpen() && ::fsync(folder.Get()) == 0 && folder.Close();
}

} // namespace tarnwick
