#include "WinSkin.h"

#include "Language.h"

namespace {

HBITMAP LoadBitmapResource(int id) {
    return static_cast<HBITMAP>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id),
                                           IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
}

} // namespace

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

HICON LoadSkinIcon(int size) {
    return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_MAIN),
                                         IMAGE_ICON, size, size, 0));
}
