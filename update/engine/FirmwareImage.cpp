#include "FirmwareImage.h"

#include <charconv>
#include <cstdio>
#include <initializer_list>

#include "Language.h"
#include "PublicFunc.h"
#include "Trace.h"
#include "UpdateWindow.h"
#include "resource.h"

uint32_t g_TotalLength = 0;
uint32_t g_bATSection = 0;

namespace {

FILE* OpenImage() {
#if defined(_WIN32)
    // The wide name opens any file; the ANSI code page cannot spell every name.
    const std::wstring& wide = g_pUpdateDlg->m_strFilePathName;
    return wide.empty() ? nullptr : _wfopen(wide.c_str(), L"rb");
#else
    const char* path = WideToAnsiStatic(g_pUpdateDlg->m_strFilePathName.c_str());
    if (path[0] == '\0')
        return nullptr;
    return std::fopen(path, "rb");
#endif
}

// Version word: bits 0..15 the version times 100, bits 16..23 the beta number.
uint32_t BetaNumber(uint32_t version) {
    return (version >> 16) & 0xFF;
}

// The division is done in single precision, as the receiver's tools always did.
double Hundredths(uint32_t value) {
    return static_cast<double>(static_cast<float>(value) / 100.0f);
}

// One number for a version text.
struct FormatArg {
    FormatArg(double v) : value(v) {}
    FormatArg(int v) : value(v), isInt(true) {}
    double value;
    bool isInt = false;
};

// A version text as printf would write it in the C locale, whatever locale the
// C library was given (a window toolkit sets it from the environment, and a
// comma there would make "V1,05"). Knows the conversions the version texts
// use: %d, %f with a precision, and %%.
std::wstring Format(const std::wstring& fmt, std::initializer_list<FormatArg> args) {
    std::wstring out;
    auto next = args.begin();
    for (std::size_t i = 0; i < fmt.size(); ++i) {
        if (fmt[i] != L'%' || i + 1 == fmt.size()) {
            out += fmt[i];
            continue;
        }
        if (fmt[i + 1] == L'%') {
            out += L'%';
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        int precision = 6;
        while (j < fmt.size() && fmt[j] >= L'0' && fmt[j] <= L'9')
            ++j; // flags and width: none of the texts pads
        if (j < fmt.size() && fmt[j] == L'.') {
            precision = 0;
            for (++j; j < fmt.size() && fmt[j] >= L'0' && fmt[j] <= L'9'; ++j)
                precision = precision * 10 + (fmt[j] - L'0');
        }
        if (j == fmt.size() || (fmt[j] != L'f' && fmt[j] != L'd')) {
            out.append(fmt, i, j - i);
            i = j - 1;
            continue;
        }
        const FormatArg arg = next != args.end() ? *next++ : FormatArg(0);
        char text[64];
        std::to_chars_result r;
        if (fmt[j] == L'd')
            r = std::to_chars(text, text + sizeof text,
                              arg.isInt ? static_cast<int>(arg.value) : 0);
        else
            r = std::to_chars(text, text + sizeof text, arg.isInt ? 0.0 : arg.value,
                              std::chars_format::fixed, precision);
        if (r.ec == std::errc())
            out.append(text, r.ptr);
        i = j;
    }
    return out;
}

} // namespace

uint32_t ReadLE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void LoadSectionHeader(const uint8_t* header) {
    g_pUpdateDlg->m_SectionVersion = ReadLE32(header);
    g_pUpdateDlg->m_SectionAddress = ReadLE32(header + 4);
    g_pUpdateDlg->m_SectionLength = ReadLE32(header + 8);
}

bool ReadFirstHeader() {
    FILE* file = OpenImage();
    if (file == nullptr)
        return false;
    // A file shorter than 28 bytes leaves the rest of the header as it was;
    // the measurement rejects it later.
    (void)std::fread(g_pUpdateDlg->m_FileHeader, 1, sizeof g_pUpdateDlg->m_FileHeader, file);
    LoadSectionHeader(g_pUpdateDlg->m_FileHeader);
    g_pUpdateDlg->m_SendOffset = 0;
    std::fclose(file);
    return true;
}

namespace {

uint64_t FileSize(FILE* file) {
    if (std::fseek(file, 0, SEEK_END) != 0)
        return 0;
    const long end = std::ftell(file);
    return end < 0 ? 0 : static_cast<uint64_t>(end);
}

} // namespace

uint32_t MeasureFirmwareImage(FILE* file) {
    const uint64_t size = FileSize(file);

    // 64-bit arithmetic: no header length can wrap the walk into accepting
    // sections that do not fit the file.
    uint64_t pos = 0;
    uint64_t total = 0;
    while (pos < size && total < size) {
        uint8_t header[FIRMWARE_HEADER_SIZE];
        if (std::fseek(file, static_cast<long>(pos), SEEK_SET) != 0)
            break;
        if (std::fread(header, 1, sizeof header, file) != sizeof header)
            break;
        const uint32_t length = ReadLE32(header + 8);
        pos += FIRMWARE_HEADER_SIZE + uint64_t{length};
        total += length;
    }

    if (pos <= size && total < size)
        return static_cast<uint32_t>(total);
    TRACE("offset err\n");
    return 0;
}

bool ATHeaderFits(const uint8_t* header, uint64_t dataStart, uint64_t fileSize) {
    const uint32_t version = ReadLE32(header);
    const uint64_t length = ReadLE32(header + 8);
    return version != 0 && length + dataStart == fileSize;
}

uint32_t GetFirmwareTotalLength() {
    FILE* file = OpenImage();
    if (file == nullptr) {
        TRACE("fopen err, get file length fail\n");
        return 0;
    }
    const uint32_t total = MeasureFirmwareImage(file);
    std::fclose(file);
    return total;
}

bool OpenFirmwareData() {
    FILE* file = OpenImage();
    if (file == nullptr)
        return false;
    std::fseek(file, FIRMWARE_HEADER_SIZE, SEEK_SET);
    g_pUpdateDlg->m_pFirmwareFile = file;
    return true;
}

uint32_t ReadFirmwareChunk() {
    if (g_pUpdateDlg->m_pFirmwareFile == nullptr)
        return 0;
    return static_cast<uint32_t>(std::fread(g_pUpdateDlg->m_FirmwareData, 1, FIRMWARE_CHUNK_SIZE,
                                            g_pUpdateDlg->m_pFirmwareFile));
}

void CloseFirmwareFile() {
    if (g_pUpdateDlg->m_pFirmwareFile != nullptr) {
        std::fclose(g_pUpdateDlg->m_pFirmwareFile);
        g_pUpdateDlg->m_pFirmwareFile = nullptr;
    }
}

ATSectionResult TakeATSection() {
    FILE* file = g_pUpdateDlg->m_pFirmwareFile;
    uint8_t header[FIRMWARE_HEADER_SIZE];
    if (file == nullptr || std::fread(header, 1, sizeof header, file) != sizeof header) {
        TRACE("AT32 file err\n");
        return ATSectionResult::ShortHeader;
    }
    const long p = std::ftell(file);
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, p, SEEK_SET);

    if (p >= 0 && size >= 0 &&
        ATHeaderFits(header, static_cast<uint64_t>(p), static_cast<uint64_t>(size))) {
        TRACE("update AT next\n");
        LoadSectionHeader(header);
        g_bATSection = 1;
        return ATSectionResult::Accepted;
    }
    TRACE("AT header err\n");
    return ATSectionResult::Rejected;
}

std::wstring FormatDeviceVersion(uint32_t version) {
    if (version == VERSION_UNREADABLE)
        return L"?";
    const uint32_t beta = BetaNumber(version);
    if (beta != 0)
        return Format(L"V%0.2f  Beta%d", {Hundredths(version & 0xFFFF), static_cast<int>(beta)});
    return Format(L"V%0.2f", {Hundredths(version & 0xFFFF)});
}

std::wstring FormatFileVersionPrompt(uint32_t word0, uint32_t currentVersion) {
    // Without a window (an offline look at an image) the language set's own text.
    auto load = [](int n) {
        return g_pUpdateDlg ? g_pUpdateDlg->LoadLangString(n) : ::LoadLangString(n);
    };
    const uint32_t beta = BetaNumber(word0);
    if (beta != 0)
        return Format(load(IDS_NEW_VERSION_BETA),
                      {Hundredths(word0 & 0xFFFF), static_cast<int>(beta)});
    return Format(load(IDS_NEW_VERSION), {Hundredths(word0), Hundredths(currentVersion & 0xFFFF)});
}
