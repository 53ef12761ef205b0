// CopyFileIntoFolder on Windows: the copy is made with Win32 file calls and
// returns only when the data is on the device (FlushFileBuffers). No command
// interpreter is involved, so any character in either name is taken literally.
// A copy that fails part-way removes what it wrote: a gamepad must never be
// left with a cut image under the right name.
#include "SafeCopy.h"

#include "WinText.h"

#include <array>
#include <windows.h>

namespace tarnwick {

namespace {

class FileHandle {
public:
    explicit FileHandle(HANDLE h) : m_h(h) {}
    ~FileHandle() {
        if (IsOpen()) {
            ::CloseHandle(m_h);
        }
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    HANDLE Get() const { return m_h; }
    bool IsOpen() const { return m_h != INVALID_HANDLE_VALUE; }
    bool Close() {
        const HANDLE h = m_h;
        m_h = INVALID_HANDLE_VALUE;
        return ::CloseHandle(h) != 0;
    }

private:
    HANDLE m_h;
};

std::string FileNameOf(const std::string& strPath) {
    const size_t nSlash = strPath.find_last_of("/\\");
    return nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
}

bool WriteAll(HANDLE h, const char* pData, DWORD nLength) {
    while (nLength > 0) {
        DWORD nWritten = 0;
        if (!::WriteFile(h, pData, nLength, &nWritten, nullptr) || nWritten == 0) {
            return false;
        }
        pData += nWritten;
        nLength -= nWritten;
    }
    return true;
}

bool CopyContent(HANDLE hSource, HANDLE hTarget) {
    std::array<char, 64 * 1024> buffer;
    for (;;) {
        DWORD nRead = 0;
        if (!::ReadFile(hSource, buffer.data(), static_cast<DWORD>(buffer.size()), &nRead,
                        nullptr)) {
            return false;
        }
        if (nRead == 0) {
            return true;
        }
        if (!WriteAll(hTarget, buffer.data(), nRead)) {
            return false;
        }
    }
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

} // namespace

bool CopyFileIntoFolder(const std::string& strSource, const std::string& strFolder) {
    const std::string strName = FileNameOf(strSource);
    if (strName.empty() || strName == "." || strName == ".." || strFolder.empty()) {
        return false;
    }
    FileHandle source(::CreateFileW(WideFromUtf8(strSource).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    BY_HANDLE_FILE_INFORMATION sourceInfo{};
    if (!source.IsOpen() || !::GetFileInformationByHandle(source.Get(), &sourceInfo) ||
        (sourceInfo.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return false;
    }

    std::string strTarget = strFolder;
    if (strTarget.back() != '\\' && strTarget.back() != '/') {
        strTarget += '\\';
    }
    strTarget += strName;
    const std::wstring wTarget = WideFromUtf8(strTarget);

    // Opening the target would truncate the source if both are one file.
    {
        FileHandle existing(::CreateFileW(wTarget.c_str(), 0,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, 0, nullptr));
        BY_HANDLE_FILE_INFORMATION targetInfo{};
        if (existing.IsOpen() && ::GetFileInformationByHandle(existing.Get(), &targetInfo) &&
            SameFile(sourceInfo, targetInfo)) {
            return false;
        }
    }

    FileHandle target(::CreateFileW(wTarget.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!target.IsOpen()) {
        return false;
    }
    const bool bWritten =
        CopyContent(source.Get(), target.Get()) && ::FlushFileBuffers(target.Get()) != 0;
    const bool bClosed = target.Close();
    if (!bWritten || !bClosed) {
        ::DeleteFileW(wTarget.c_str());
        return false;
    }
    return true;
}

} // namespace tarnwick
