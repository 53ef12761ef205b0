// Which of the three language sets the windows load, and the rule from a
// language-relative number to a resource id.
//
// The set follows the user's interface language, chosen once at start: a
// Japanese system gets the Japanese set, a Chinese one the Chinese set, every
// other language the English set; --language overrides it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The language ids of the three sets (Windows LANGIDs).
constexpr uint16_t LANG_ID_ENGLISH_US = 1033;
constexpr uint16_t LANG_ID_JAPANESE = 1041;
constexpr uint16_t LANG_ID_CHINESE_PRC = 2052;

// The set of the chosen language: 1033, 1041 or 2052 (1033 until one is chosen).
uint16_t GetLanguageId();
// relative + 5000 for 1041, + 3000 for 2052, + 4000 otherwise.
int GetLangResId(int relative);
// The guide's font is the Chinese one for the Chinese set.
bool UseChineseFont();

// The set for a Windows language id, by its primary language: Japanese and
// every Chinese (simplified or traditional, any region) have theirs; any
// other gives 1033.
uint16_t LanguageIdForLangId(uint16_t langId);
// The set for a language tag (BCP 47 "ja-JP", "zh-Hant-TW", or POSIX
// "zh_CN.UTF-8"); 0 for a language without a set of its own.
uint16_t LanguageIdForTag(std::string_view tag);
// The set for the user's interface languages in order of preference: the
// first of them that has a set; English when none has.
uint16_t LanguageIdForUiLanguages(const std::vector<std::string>& tags);

// Chooses the set every window loads from then on (an id GetLanguageId may
// return; any other gives 1033). Made once at start, before any window.
void SetLanguageId(uint16_t languageId);
inline void SetLanguageIdForTesting(uint16_t languageId) {
    SetLanguageId(languageId);
}

// The English resource id that stands in for id of the Chinese or Japanese
// set when the resources lack it; 0 for an id outside those two sets.
int EnglishFallbackResId(int id);
// Fonts that hold the chosen set's script, to fall back on where the
// Windows fonts the skin names are missing (most Linux systems); Japanese
// and Chinese draw the same Han characters differently, so each names its
// own. Empty for English.
std::vector<std::string> FallbackFontFamilies();

// The text with that absolute id; empty when the string table lacks it.
std::wstring LoadStringById(int id);
// The text of the chosen language set for a relative number; a text that set
// lacks is the English one, so no prompt is left empty.
std::wstring LoadLangString(int relative);
