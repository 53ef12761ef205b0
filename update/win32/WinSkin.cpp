/*
 * Loads the program's bitmaps and icon from its resources, scales pictures to a monitor's DPI and
 * creates fonts for it. A picture request goes through a cache keyed by resource id and DPI. On a
 * miss the resource is loaded, with an English fallback, and at any DPI but the base one its
 * pixels are read out, averaged to the new size and written to a new bitmap. The cache keeps the
 * handles it gives out and shares them between callers, while bitmaps, icons and fonts from the
 * other loaders belong to the caller. One mutex guards the cache.
 */
#include "win32/WinSkin.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include "res/Language.h"

namespace {

HBITMAP LoadBitmapResource(int id) {
    return static_cast<HBITMAP>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id),
                                           IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
}

// Reads the bitmap as 32-bit pixels, top row first, so pixel (x, y) is at y * size.cx + x whatever
// the bitmap's own depth or row order. The result is empty when not every row could be read, which
// ScaleBitmap takes as failure. GetDIBits needs a bitmap that is not selected into a device
// context.
std::vector<uint32_t> ReadPixels(HBITMAP bitmap, SIZE size) {
    std::vector<uint32_t> pixels(static_cast<std::size_t>(size.cx) * size.cy);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = size.cx;
    info.bmiHeader.biHeight = -size.cy; // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC screen = GetDC(nullptr);
    const int rows = GetDIBits(screen, bitmap, 0, size.cy, pixels.data(), &info, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    if (rows != size.cy)
        pixels.clear();
    return pixels;
}

// A 24-bit picture, as the resources' own: a 32-bit one could be taken for
// one with an alpha channel by the static controls of common controls 6.
HBITMAP MakeBitmap(const std::vector<uint32_t>& pixels, int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height; // bottom-up, as LoadImage makes them
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr)
        return nullptr;
    // Rows of a DIB start on 4-byte boundaries: 5 pixels take 15 bytes, rounded up to 16.
    const int rowBytes = (width * 3 + 3) & ~3;
    auto* rows = static_cast<unsigned char*>(bits);
    for (int y = 0; y < height; ++y) {
        // The input is top-down and the bitmap bottom-up, so with height 4 input row 0 goes to row
        // 3 in memory.
        unsigned char* row = rows + static_cast<std::size_t>(height - 1 - y) * rowBytes;
        for (int x = 0; x < width; ++x) {
            const uint32_t p = pixels[static_cast<std::size_t>(y) * width + x];
            row[3 * x] = static_cast<unsigned char>(p);
            row[3 * x + 1] = static_cast<unsigned char>(p >> 8);
            row[3 * x + 2] = static_cast<unsigned char>(p >> 16);
        }
    }
    GdiFlush();
    return bitmap;
}

HBITMAP ScaleBitmap(HBITMAP source, UINT dpi) {
    const SIZE size = GetBitmapSize(source);
    const std::vector<uint32_t> pixels = ReadPixels(source, size);
    if (pixels.empty())
        return nullptr;
    // At least one pixel each way, as ScaleLine divides by the output size.
    const int width = std::max(1, ScaleToDpi(size.cx, dpi));
    const int height = std::max(1, ScaleToDpi(size.cy, dpi));
    return MakeBitmap(ScalePixels(pixels, size.cx, size.cy, width, height), width, height);
}

// One line (or column) of samples scaled: each output sample the average of
// the input it covers, weighted by how much of each input sample it covers.
template <typename Get, typename Put> void ScaleLine(int from, int to, Get get, Put put) {
    // Input samples per output sample. From 3 samples to 2 it is 1.5: output 0 covers all of input
    // 0 and half of input 1, so values 30 and 60 give (30 + 0.5 * 60) / 1.5 = 40. When enlarging
    // it is below 1, and an output inside a single input sample copies it.
    const double step = static_cast<double>(from) / to;
    for (int i = 0; i < to; ++i) {
        const double begin = i * step;
        const double end = begin + step;
        double sum[3] = {0, 0, 0};
        // The test against from keeps the last output inside the input when rounding puts its end
        // slightly past it.
        for (int s = static_cast<int>(begin); s < from && s < end; ++s) {
            const double weight = std::min<double>(s + 1, end) - std::max<double>(s, begin);
            if (weight <= 0)
                continue;
            const uint32_t p = get(s);
            for (int c = 0; c < 3; ++c)
                sum[c] += weight * static_cast<double>((p >> (8 * c)) & 0xFF);
        }
        uint32_t out = 0;
        for (int c = 0; c < 3; ++c) {
            // The weights add up to step, so dividing by it gives the average; 0.5 rounds to the
            // nearest value.
            const int v = static_cast<int>(sum[c] / step + 0.5);
            out |= static_cast<uint32_t>(std::clamp(v, 0, 255)) << (8 * c);
        }
        put(i, out);
    }
}

struct PictureCache {
    std::mutex lock;
    std::map<std::pair<int, UINT>, HBITMAP> pictures;
};

PictureCache& Cache() {
    static PictureCache cache;
    return cache;
}

} // namespace

// Tries the English picture when the requested one does not load and a fallback id exists. The
// caller owns the bitmap, which is null when neither loads.
HBITMAP LoadSkinBitmap(int id) {
    HBITMAP bitmap = LoadBitmapResource(id);
    if (bitmap == nullptr)
        if (const int english = EnglishFallbackResId(id); english != 0)
            bitmap = LoadBitmapResource(english);
    return bitmap;
}

SIZE GetBitmapSize(HBITMAP bitmap) {
    BITMAP info{};
    if (bitmap == nullptr || GetObjectW(bitmap, sizeof info, &info) == 0)
        return {0, 0};
    return {info.bmWidth, info.bmHeight};
}

// Loaded without LR_SHARED, so the caller destroys the icon.
HICON LoadSkinIcon(int size) {
    return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_MAIN),
                                         IMAGE_ICON, size, size, 0));
}

// GetDpiForWindow is looked up at run time because older Windows versions lack it, and linking to
// it would keep the program from starting there. Without it, or for a null or invalid window, the
// screen's DPI is used.
UINT WindowDpi(HWND window) {
    using GetDpiForWindowCall = UINT(WINAPI*)(HWND);
    // Through void(*)(): the address is of a function of another type.
    static const auto getDpiForWindow =
        reinterpret_cast<GetDpiForWindowCall>(reinterpret_cast<void (*)()>(
            GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpiForWindow && window)
        if (const UINT dpi = getDpiForWindow(window); dpi != 0)
            return dpi;
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : kBaseDpi;
}

// Width and height are scaled by themselves, not taken from scaled edges, so controls of equal
// size stay equal wherever they are.
WindowRect ScaleToDpi(const WindowRect& r, UINT dpi) {
    return {ScaleToDpi(r.x, dpi), ScaleToDpi(r.y, dpi), ScaleToDpi(r.width, dpi),
            ScaleToDpi(r.height, dpi)};
}

void KeepDialogFromRescaling(HWND dialog) {
    using SetBehaviourCall = BOOL(WINAPI*)(HWND, int, int);
    static const auto setBehaviour =
        reinterpret_cast<SetBehaviourCall>(reinterpret_cast<void (*)()>(
            GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetDialogDpiChangeBehavior")));
    constexpr int kDisableAll = 1; // DDC_DISABLE_ALL
    // The flag is both mask and value, so this one behaviour is switched on and the others stay as
    // they are. Where the system lacks the call, nothing happens.
    if (setBehaviour)
        setBehaviour(dialog, kDisableAll, kDisableAll);
}

// The returned bitmap is shared: callers must not delete it, as later requests for the same id and
// DPI get the same handle.
HBITMAP SkinPicture(int id, UINT dpi) {
    PictureCache& cache = Cache();
    // Held through loading and scaling, so two threads asking for the same picture cannot both
    // make it.
    std::lock_guard<std::mutex> hold(cache.lock);
    const auto key = std::make_pair(id, dpi);
    if (auto found = cache.pictures.find(key); found != cache.pictures.end())
        return found->second;
    HBITMAP picture = nullptr;
    if (dpi == kBaseDpi) {
        picture = LoadSkinBitmap(id);
    } else {
        HBITMAP original = LoadSkinBitmap(id);
        if (original) {
            picture = ScaleBitmap(original, dpi);
            DeleteObject(original);
        }
    }
    // A failure is stored too, so a picture that could not be made stays null and is not tried
    // again.
    cache.pictures[key] = picture;
    return picture;
}

bool IsSkinPicture(HBITMAP bitmap) {
    // Needed before the search, since the cache can hold null for a picture that failed.
    if (bitmap == nullptr)
        return false;
    PictureCache& cache = Cache();
    std::lock_guard<std::mutex> hold(cache.lock);
    for (const auto& [key, picture] : cache.pictures)
        if (picture == bitmap)
            return true;
    return false;
}

// Expects w * h pixels, row by row, and sizes above zero. The first pass changes only the width:
// 100 x 50 to 150 x 75 goes through 150 x 50.
std::vector<uint32_t> ScalePixels(const std::vector<uint32_t>& pixels, int w, int h, int width,
                                  int height) {
    // Rows first, then columns.
    std::vector<uint32_t> wide(static_cast<std::size_t>(width) * h);
    for (int y = 0; y < h; ++y)
        ScaleLine(
            w, width, [&](int x) { return pixels[static_cast<std::size_t>(y) * w + x]; },
            [&](int x, uint32_t p) { wide[static_cast<std::size_t>(y) * width + x] = p; });
    std::vector<uint32_t> scaled(static_cast<std::size_t>(width) * height);
    for (int x = 0; x < width; ++x)
        ScaleLine(
            h, height, [&](int y) { return wide[static_cast<std::size_t>(y) * width + x]; },
            [&](int y, uint32_t p) { scaled[static_cast<std::size_t>(y) * width + x] = p; });
    return scaled;
}

BYTE LanguageCharset() {
    return GetLanguageId() == LANG_ID_JAPANESE      ? SHIFTJIS_CHARSET
           : GetLanguageId() == LANG_ID_CHINESE_PRC ? GB2312_CHARSET
                                                    : DEFAULT_CHARSET;
}

// A positive height asks for the cell height, a negative one for the character height. FF_SWISS
// guides the choice when the face is not installed. The caller deletes the font.
HFONT CreateSkinFont(int height, UINT dpi, BYTE charset, const wchar_t* face) {
    return CreateFontW(ScaleToDpi(height, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, charset, 0,
                       0, 0, FF_SWISS, face);
}
