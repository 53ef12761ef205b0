/*
 * Holds the chosen language set in one atomic and derives from it resource ids, texts and fallback
 * fonts. The tag and id mappings are pure and only return a set. SetLanguageId alone stores one,
 * and each look-up reads the store afresh, so a change affects later loads but not texts already
 * fetched. LoadLangString ties the parts together: relative number, absolute id, string table,
 * then the English id if nothing was found.
 */
#include "res/Language.h"

#include <atomic>
#include <cctype>

#include "res/resource.h"

namespace {

std::atomic<uint16_t> g_languageId{LANG_ID_ENGLISH_US};

// Primary languages of a Windows language id (its low ten bits).
constexpr uint16_t kPrimaryMask = 0x3FF;
constexpr uint16_t kPrimaryChinese = 0x04;
constexpr uint16_t kPrimaryJapanese = 0x11;

// Strips the last three digits: 5032 - 32 = 5000. This relies on the sets being a multiple of 1000
// apart.
int LanguageBase(int id) {
    return id - id % 1000;
}

} // namespace

uint16_t GetLanguageId() {
    return g_languageId.load();
}

int GetLangResId(int relative) {
    switch (GetLanguageId()) {
    case LANG_ID_JAPANESE:
        return relative + LANG_BASE_JAPANESE;
    case LANG_ID_CHINESE_PRC:
        return relative + LANG_BASE_CHINESE;
    default:
        return relative + LANG_BASE_ENGLISH;
    }
}

bool UseChineseFont() {
    return GetLanguageId() == LANG_ID_CHINESE_PRC;
}

uint16_t LanguageIdForLangId(uint16_t langId) {
    // The upper bits name the region and are dropped: 0x0C04 & 0x3FF is 0x04, so it maps to the
    // same set as 0x0804.
    switch (langId & kPrimaryMask) {
    case kPrimaryJapanese:
        return LANG_ID_JAPANESE;
    case kPrimaryChinese:
        return LANG_ID_CHINESE_PRC;
    default:
        return LANG_ID_ENGLISH_US;
    }
}

uint16_t LanguageIdForTag(std::string_view tag) {
    std::string language;
    for (char c : tag) {
        if (c == '-' || c == '_' || c == '.' || c == '@')
            break;
        language += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (language == "ja")
        return LANG_ID_JAPANESE;
    if (language == "zh")
        return LANG_ID_CHINESE_PRC;
    // English needs its own match although it is also the default: for the list "en-US", "ja" the
    // search must stop at English, whereas "fr", "ja" passes over the 0 and reaches Japanese.
    if (language == "en")
        return LANG_ID_ENGLISH_US;
    return 0;
}

uint16_t LanguageIdForUiLanguages(const std::vector<std::string>& tags) {
    for (const std::string& tag : tags)
        if (const uint16_t id = LanguageIdForTag(tag); id != 0)
            return id;
    return LANG_ID_ENGLISH_US;
}

void SetLanguageId(uint16_t languageId) {
    const bool known = languageId == LANG_ID_JAPANESE || languageId == LANG_ID_CHINESE_PRC;
    g_languageId = known ? languageId : LANG_ID_ENGLISH_US;
}

int EnglishFallbackResId(int id) {
    const int base = LanguageBase(id);
    if (id < 0 || (base != LANG_BASE_CHINESE && base != LANG_BASE_JAPANESE))
        return 0;
    return LANG_BASE_ENGLISH + (id - base);
}

std::vector<std::string> FallbackFontFamilies() {
    switch (GetLanguageId()) {
    case LANG_ID_JAPANESE:
        return {"Noto Sans CJK JP", "Noto Sans JP", "IPAexGothic",        "IPAGothic",
                "TakaoPGothic",     "VL Gothic",    "WenQuanYi Micro Hei"};
    case LANG_ID_CHINESE_PRC:
        return {"Microsoft YaHei",     "Noto Sans CJK SC",  "Noto Sans SC",
                "WenQuanYi Micro Hei", "WenQuanYi Zen Hei", "AR PL UMing CN"};
    default:
        return {};
    }
}

std::wstring LoadLangString(int relative) {
    const int id = GetLangResId(relative);
    std::wstring text = LoadStringById(id);
    // An id of the English set yields 0 here, so a text missing there is not looked up twice and
    // stays empty.
    if (text.empty())
        if (const int english = EnglishFallbackResId(id); english != 0)
            text = LoadStringById(english);
    return text;
}
