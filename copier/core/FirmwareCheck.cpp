#include "core/FirmwareCheck.h"

#include "core/Crc32.h"
#include "core/FileNames.h"
#include "core/TarnwickTexts.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace tarnwick {

namespace {

constexpr uint8_t MARKER_A_ZERO = 0x30;  // '0'
constexpr uint8_t MARKER_A_COMMA = 0x2C; // ','
constexpr uint8_t MARKER_B_N = 0x4E;     // 'N': info block at 0x4E00
constexpr uint8_t MARKER_B_R = 0x52;     // 'R': info block at 0x5200

template <typename... Args> std::string Format(const char* pszFormat, Args... args) {
    const int nLength = std::snprintf(nullptr, 0, pszFormat, args...);
    std::string str(nLength > 0 ? static_cast<size_t>(nLength) : 0, '\0');
    std::snprintf(str.data(), str.size() + 1, pszFormat, args...);
    return str;
}

struct FileCloser {
    void operator()(std::FILE* pFile) const { std::fclose(pFile); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// A directory or a device can be opened for reading here, unlike on the system the tool was made
// for; only a regular file (or a link to one) counts as an openable firmware file. This also keeps
// a half-typed path that names a FIFO from blocking the dialog.
bool IsRegularFile(const std::string& strPath, int& nErrno) {
    std::error_code ec;
    const bool bRegular = std::filesystem::is_regular_file(PathFromUtf8(strPath), ec);
    nErrno = ec ? ec.default_error_condition().value() : (bRegular ? 0 : EINVAL);
    return bRegular;
}

int32_t CheckLayout(const uint8_t* pData, size_t nLength, FirmwareCheckResult& result) {
    if (nLength < static_cast<size_t>(FIRMWARE_MIN_LENGTH) ||
        nLength > static_cast<size_t>(FIRMWARE_MAX_LENGTH)) {
        return CHECK_BAD_LENGTH;
    }
    const uint8_t* header = pData;
    if (header[10] != MARKER_A_ZERO && header[10] != MARKER_A_COMMA) {
        return CHECK_BAD_MARKER_A;
    }
    if (header[12] != MARKER_B_N && header[12] != MARKER_B_R) {
        return CHECK_BAD_MARKER_B;
    }
    const size_t nInfoOffset = static_cast<size_t>(header[12]) * 256;
    if (nLength < nInfoOffset + FIRMWARE_INFO_SIZE) {
        return CHECK_BAD_LENGTH;
    }
    const uint8_t* info = pData + nInfoOffset;
    if (info[0] != header[0] || info[1] != header[1] || info[2] != header[2] ||
        info[3] != header[3]) {
        return CHECK_TAG_MISMATCH;
    }
    if (info[12] != header[10]) {
        return CHECK_MARKER_A_MISMATCH;
    }
    if (info[14] != header[12]) {
        return CHECK_MARKER_B_MISMATCH;
    }
    result.strVersion = Format("V%d.%02d", static_cast<int>(info[16]), static_cast<int>(info[17]));
    result.nCrc = Crc32(pData, nLength);
    result.strCheckSum = Format("%08X", static_cast<unsigned>(result.nCrc));
    return CHECK_OK;
}

FirmwareCheckResult CannotOpen(const std::string& strPath, int nErrno) {
    FirmwareCheckResult result;
    result.nResult = CHECK_CANNOT_OPEN;
    result.nErrno = nErrno;
    result.strMessage = Format(kMsgCannotOpen, strPath.c_str());
    return result;
}

} // namespace

const char* CheckResultReason(int32_t nResult) {
    switch (nResult) {
    case CHECK_OK:
        return "the file is valid";
    case CHECK_CANNOT_OPEN:
        return "the file cannot be opened";
    case CHECK_BAD_LENGTH:
        return "the length is outside 19984..131071, or the file ends inside its info block";
    case CHECK_BAD_MARKER_A:
        return "marker A (offset 10) is neither '0' nor ','";
    case CHECK_BAD_MARKER_B:
        return "marker B (offset 12) is neither 'N' nor 'R'";
    case CHECK_TAG_MISMATCH:
        return "the info block does not start with the file's tag";
    case CHECK_MARKER_A_MISMATCH:
        return "the info block's copy of marker A differs";
    case CHECK_MARKER_B_MISMATCH:
        return "the info block's copy of marker B differs";
    default:
        return "unknown result";
    }
}

FirmwareCheckResult CheckFirmwareBytes(const uint8_t* pData, size_t nLength) {
    FirmwareCheckResult result;
    result.nResult = pData == nullptr ? CHECK_BAD_LENGTH : CheckLayout(pData, nLength, result);
    if (result.nResult != CHECK_OK) {
        result.strVersion.clear();
        result.strCheckSum.clear();
        result.nCrc = 0;
        result.strMessage = Format(kMsgInvalidFirmware, static_cast<int>(result.nResult));
    }
    return result;
}

FirmwareFile LoadFirmwareFile(const std::string& strPath) {
    FirmwareFile file;
    int nErrno = 0;
    FilePtr pFile(IsRegularFile(strPath, nErrno) ? OpenFileForReading(strPath) : nullptr);
    if (!pFile) {
        file.check = CannotOpen(strPath, nErrno != 0 ? nErrno : errno);
        return file;
    }
    // One byte more than the largest valid image is enough to tell that a file is too long.
    std::vector<uint8_t> bytes(static_cast<size_t>(FIRMWARE_MAX_LENGTH) + 1);
    const size_t nRead = std::fread(bytes.data(), 1, bytes.size(), pFile.get());
    // A read that fails part-way would otherwise pass a cut image off as a shorter one.
    const bool bReadFailed = std::ferror(pFile.get()) != 0;
    pFile.reset(); // closed before the user is told anything
    if (bReadFailed) {
        file.check = CannotOpen(strPath, EIO);
        return file;
    }
    bytes.resize(nRead);
    file.check = CheckFirmwareBytes(bytes.data(), bytes.size());
    if (file.check.nResult == CHECK_OK) {
        file.bytes = std::move(bytes);
    }
    return file;
}

FirmwareCheckResult CheckFirmwareFile(const std::string& strPath) {
    return LoadFirmwareFile(strPath).check;
}

} // namespace tarnwick
