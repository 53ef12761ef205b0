#include "Language.h"

#include <atomic>

#include "resource.h"

namespace {
std::atomic<uint16_t> g_languageId{LANG_ID_ENGLISH_US};
} // namespace

uint16_t GetLanguageId() {
    return g_languageId.load();
}

int GetLangResId(int relative) {
    return relative +
           (GetLanguageId() == LANG_ID_JAPANESE ? LANG_BASE_JAPANESE : LANG_BASE_ENGLISH);
}

bool UseChineseFont() {
    return false;
}

std::wstring LoadLangString(int relative) {
    return LoadStringById(GetLangResId(relative));
}

void SetLanguageIdForTesting(uint16_t languageId) {
    g_languageId = languageId;
}
