#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "common/PublicFunc.h"

#if defined(_WIN32)
#include <windows.h>
#endif

#if defined(_WIN32)

TEST(WideToAnsiStatic, ConvertsToTheAnsiCodePage) {
    EXPECT_STREQ(WideToAnsiStatic(L""), "");
    EXPECT_STREQ(WideToAnsiStatic(L"C:\\Users\\fw v1.05.dat"), "C:\\Users\\fw v1.05.dat");
    if (GetACP() != 1252)
        GTEST_SKIP() << "the rest expects code page 1252, this system uses " << GetACP();
    // A character of the code page is converted; one outside it becomes the
    // default character, so the path names no file rather than another one.
    EXPECT_STREQ(WideToAnsiStatic(L"C:\\fw\u00fc.dat"), "C:\\fw\xfc.dat");
    EXPECT_STREQ(WideToAnsiStatic(L"C:\\\u56fa.dat"), "C:\\?.dat");
}

#else

TEST(WideToAnsiStatic, ConvertsToUtf8) {
    EXPECT_STREQ(WideToAnsiStatic(L""), "");
    EXPECT_STREQ(WideToAnsiStatic(L"/home/user/fw v1.05.dat"), "/home/user/fw v1.05.dat");
    EXPECT_STREQ(WideToAnsiStatic(L"/tmp/固件ü.dat"), "/tmp/固件ü.dat");
}

#endif

TEST(WideToAnsiStatic, SecondCallOnTheSameThreadReplacesTheFirst) {
    const char* first = WideToAnsiStatic(L"/a/long/first/path.dat");
    const char* second = WideToAnsiStatic(L"/b.dat");
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "/b.dat");
}

TEST(WideToAnsiStatic, EachThreadHasItsOwnBuffer) {
    const char* mine = WideToAnsiStatic(L"/mine.dat");
    std::string theirs;
    std::thread other([&] { theirs = WideToAnsiStatic(L"/theirs.dat"); });
    other.join();
    EXPECT_STREQ(mine, "/mine.dat");
    EXPECT_EQ(theirs, "/theirs.dat");
}

TEST(WideToAnsiStatic, TextThatDoesNotFitIsRefusedNotCut) {
    // 1023 narrow bytes and the terminator fit; one more byte does not.
    EXPECT_EQ(std::string(WideToAnsiStatic(std::wstring(1023, L'a').c_str())).size(), 1023u);
    EXPECT_STREQ(WideToAnsiStatic(std::wstring(1024, L'a').c_str()), "");
#if !defined(_WIN32)
    // 341 three-byte characters are 1023 bytes; 342 are too many.
    EXPECT_EQ(std::string(WideToAnsiStatic(std::wstring(341, L'固').c_str())).size(), 1023u);
    EXPECT_STREQ(WideToAnsiStatic(std::wstring(342, L'固').c_str()), "");
#endif
}

TEST(Utf8, RoundTripAndInvalidInput) {
    const std::wstring text = L"Velmorレシーバー 🎮";
    EXPECT_EQ(Utf8ToWide(WideToUtf8(text)), text);
    EXPECT_EQ(Utf8ToWide("a\xFF"
                         "b"),
              L"a?b");
    EXPECT_EQ(Utf8ToWide("ab\xE3\x83"), L"ab?");
    EXPECT_EQ(WideToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), "?");
}

TEST(PathBytes, NamesThatAreNotUtf8KeepTheirBytes) {
    const std::string names[] = {
        "/tmp/caf\xE9.dat",      // Latin-1, not UTF-8
        "/tmp/a b\nc/-x.dat",    // space, newline, leading dash
        "/tmp/\xC0\xAF.dat",     // overlong '/': must not turn into a slash
        "/tmp/\xED\xA0\x80.dat", // an encoded surrogate
        "/tmp/\xE3\x83",         // cut short at the end
        "/tmp/レシーバー🎮.dat",  // valid UTF-8 stays as it is
    };
    for (const std::string& name : names) {
        const std::wstring wide = PathBytesToWide(name);
        EXPECT_EQ(WideToPathBytes(wide), name);
#if !defined(_WIN32) // Windows names are UTF-16; its narrow form is the ANSI code page's
        EXPECT_EQ(std::string(WideToAnsiStatic(wide.c_str())), name);
#endif
    }
    EXPECT_EQ(PathBytesToWide("/tmp/レシーバー.dat"), L"/tmp/レシーバー.dat");
    EXPECT_EQ(PathBytesToWide("\xC0\xAF").find(L'/'), std::wstring::npos);
}
