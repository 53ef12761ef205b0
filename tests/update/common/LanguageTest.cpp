// Which language set the windows load: the user's interface language decides
// (Japanese and Chinese have their own sets, everything else is English), and
// a text a set lacks is the English one.
#include <gtest/gtest.h>

#include "res/Language.h"
#include "res/resource.h"

namespace {

class LanguageTest : public ::testing::Test {
protected:
    void TearDown() override { SetLanguageId(LANG_ID_ENGLISH_US); }
};

} // namespace

TEST_F(LanguageTest, WindowsLanguageIdsChooseBySetPrimaryLanguage) {
    const struct {
        uint16_t langId;
        uint16_t set;
    } cases[] = {
        {0x0411, LANG_ID_JAPANESE},    // ja-JP
        {0x0804, LANG_ID_CHINESE_PRC}, // zh-CN
        {0x0404, LANG_ID_CHINESE_PRC}, // zh-TW
        {0x0C04, LANG_ID_CHINESE_PRC}, // zh-HK
        {0x1004, LANG_ID_CHINESE_PRC}, // zh-SG
        {0x7804, LANG_ID_CHINESE_PRC}, // zh, no region
        {0x0409, LANG_ID_ENGLISH_US},  // en-US
        {0x0809, LANG_ID_ENGLISH_US},  // en-GB
        {0x0407, LANG_ID_ENGLISH_US},  // de-DE
        {0x0412, LANG_ID_ENGLISH_US},  // ko-KR
        {0x0000, LANG_ID_ENGLISH_US},  // neutral
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.langId);
        EXPECT_EQ(LanguageIdForLangId(c.langId), c.set);
    }
}

TEST_F(LanguageTest, TagsAndPreferenceListsChooseTheFirstLanguageWithASet) {
    const struct {
        const char* tag;
        uint16_t set; // 0: no set of its own
    } tags[] = {
        {"ja", LANG_ID_JAPANESE},
        {"ja-JP", LANG_ID_JAPANESE},
        {"ja_JP.UTF-8", LANG_ID_JAPANESE},
        {"JA", LANG_ID_JAPANESE},
        {"zh", LANG_ID_CHINESE_PRC},
        {"zh-Hans-CN", LANG_ID_CHINESE_PRC},
        {"zh-Hant-TW", LANG_ID_CHINESE_PRC},
        {"zh_TW.Big5", LANG_ID_CHINESE_PRC},
        {"en", LANG_ID_ENGLISH_US},
        {"en-GB", LANG_ID_ENGLISH_US},
        {"de-DE", 0},
        {"C", 0},
        {"", 0},
        {"jav", 0}, // Javanese, not Japanese
        {"zha", 0},
        {"sr@latin", 0},
    };
    for (const auto& c : tags) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(LanguageIdForTag(c.tag), c.set);
    }

    const struct {
        std::vector<std::string> tags;
        uint16_t set;
    } lists[] = {
        {{"ja-JP", "ja", "en-US"}, LANG_ID_JAPANESE},
        {{"de-DE", "de", "zh-CN"}, LANG_ID_CHINESE_PRC},
        {{"de-DE", "en-US", "ja-JP"}, LANG_ID_ENGLISH_US},
        {{"fr-FR", "fr"}, LANG_ID_ENGLISH_US},
        {{}, LANG_ID_ENGLISH_US},
    };
    for (const auto& c : lists) {
        SCOPED_TRACE(c.tags.empty() ? std::string("(none)") : c.tags.front());
        EXPECT_EQ(LanguageIdForUiLanguages(c.tags), c.set);
    }
}

TEST_F(LanguageTest, EachSetLoadsItsOwnResources) {
    const struct {
        uint16_t chosen;
        uint16_t id;
        int base;
        bool chineseFont;
        const wchar_t* title;
    } cases[] = {
        {LANG_ID_ENGLISH_US, 1033, LANG_BASE_ENGLISH, false, L"Harlune Tesk Tools"},
        {LANG_ID_JAPANESE, 1041, LANG_BASE_JAPANESE, false, L"Harlune Velmorレシーバーツール"},
        {LANG_ID_CHINESE_PRC, 2052, LANG_BASE_CHINESE, true, L"Harlune Tesk Tools"},
        {0x0407, 1033, LANG_BASE_ENGLISH, false, L"Harlune Tesk Tools"}, // no set of its own
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        SetLanguageId(c.chosen);
        EXPECT_EQ(GetLanguageId(), c.id);
        EXPECT_EQ(GetLangResId(SKIN_BACKGROUND), c.base);
        EXPECT_EQ(GetLangResId(IDS_GUIDE), c.base + 16);
        EXPECT_EQ(UseChineseFont(), c.chineseFont);
        EXPECT_EQ(LoadLangString(IDS_APP_TITLE), c.title);
        EXPECT_EQ(LoadLangString(IDS_GUIDE), LoadStringById(c.base + IDS_GUIDE));
        EXPECT_EQ(FallbackFontFamilies().empty(), c.id == LANG_ID_ENGLISH_US);
    }
}

// The Chinese and Japanese sets lack 21 and 32 ("already on the latest
// firmware" is shown when a receiver is plugged in): the English text shows
// rather than an empty prompt. Texts a set has stay its own.
TEST_F(LanguageTest, ATextTheSetLacksIsTheEnglishOne) {
    const std::wstring latest = L"The receiver is already on the latest firmware version.";
    for (uint16_t language : {LANG_ID_JAPANESE, LANG_ID_CHINESE_PRC}) {
        SCOPED_TRACE(language);
        SetLanguageId(language);
        const int base = GetLangResId(0);
        EXPECT_EQ(LoadStringById(base + IDS_ALREADY_LATEST), L"");
        EXPECT_EQ(LoadLangString(IDS_ALREADY_LATEST), latest);
        EXPECT_EQ(LoadLangString(IDS_PAIRED_OK2), L"Paired OK!");
        EXPECT_EQ(LoadLangString(IDS_UPDATE_SUCCESS), LoadStringById(base + IDS_UPDATE_SUCCESS));
        EXPECT_NE(LoadLangString(IDS_UPDATE_SUCCESS), L"Firmware upgraded successful!");
    }
    SetLanguageId(LANG_ID_ENGLISH_US);
    EXPECT_EQ(LoadLangString(IDS_ALREADY_LATEST), latest);
    // An index no set has stays empty.
    EXPECT_EQ(LoadLangString(40), L"");
}

TEST_F(LanguageTest, PicturesFallBackToTheEnglishOneOfTheirIndex) {
    const struct {
        int id, english;
    } cases[] = {
        {3005, 4005}, {5015, 4015}, {5000, 4000}, {3999, 4999}, {4005, 0},
        {134, 0},     {6000, 0},    {2999, 0},    {-5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(EnglishFallbackResId(c.id), c.english);
    }
}
