// The skin's pictures and icon as Win32 resources of the program, by the ids
// of resource.h.
#pragma once

#include "Win32Api.h"

// The picture with that id as a device-independent bitmap (the caller owns
// it); null when the resources lack it. A picture the Chinese or Japanese set
// lacks is the English one of its index.
HBITMAP LoadSkinBitmap(int id);
// Width and height of a bitmap; 0 x 0 for null.
SIZE GetBitmapSize(HBITMAP bitmap);
// Icon group IDI_MAIN at size x size pixels.
HICON LoadSkinIcon(int size);
