// The fixed language setting and the rule from a language-relative number to
// a resource id.
#pragma once

#include <cstdint>
#include <string>

constexpr uint16_t LANG_ID_ENGLISH_US = 1033;
constexpr uint16_t LANG_ID_JAPANESE = 1041;

// 1033: the program reads no user or system language.
uint16_t GetLanguageId();
// relative + 5000 for 1041, relative + 4000 for every other language.
int GetLangResId(int relative);
bool UseChineseFont();

// The text with that absolute id; empty when the string table lacks it.
std::wstring LoadStringById(int id);
// The text of the chosen language set for a relative number.
std::wstring LoadLangString(int relative);

// Tests only: the program never calls this.
void SetLanguageIdForTesting(uint16_t languageId);
