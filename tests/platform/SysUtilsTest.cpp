/*
 * Checks the platform helpers against fixed tables of inputs and expected answers: rounding,
 * scaled integer arithmetic, integer parsing with $-prefixed hex, file name splitting, ASCII-only
 * case handling and colour names. Each table row is streamed into the failure message, so a
 * failing case names its input.
 */
#include "Exceptions.h"
#include "SysUtils.h"
#include "Types.h"

#include <gtest/gtest.h>

TEST(SysUtils, RoundGoesToEvenOnHalves)
{
    struct Case { double In; int64_t Out; };
    // Exact halves go to the even neighbour, so 1.5 and 2.5 both give 2 and -0.5 gives 0. Values
    // just off a half, such as 2.4999 and 2.5001, round to the nearer integer as usual.
    for (auto c : {Case{0.5, 0}, Case{1.5, 2}, Case{2.5, 2}, Case{-0.5, 0}, Case{-1.5, -2}, Case{2.4999, 2},
                   Case{2.5001, 3}, Case{-2.6, -3}})
        EXPECT_EQ(Round(c.In), c.Out) << c.In;
    // Trunc drops the fraction toward zero, so -2.7 gives -2 where Round would give -3.
    EXPECT_EQ(Trunc(-2.7), -2);
    EXPECT_EQ(Trunc(2.7), 2);
}

TEST(SysUtils, MulDivRoundsHalvesAwayFromZero)
{
    struct Case { int N, Num, Den, Out; };
    // 5*1/2 is 2.5 and rounds away from zero to 3, 7/3 gives 2 and 8/3 gives 3. (1<<30)*4 is 2^32,
    // yet the result is 2^29, so the intermediate product is wider than 32 bits. A zero
    // denominator, or a quotient past the int range such as 0x7FFFFFFF*2, answers -1.
    for (auto c : {Case{5, 1, 2, 3}, Case{-5, 1, 2, -3}, Case{5, -1, 2, -3}, Case{7, 1, 3, 2}, Case{8, 1, 3, 3},
                   Case{1 << 30, 4, 8, 1 << 29}, Case{1, 1, 0, -1}, Case{-5, -1, -2, -3}, Case{0x7FFFFFFF, 2, 1, -1}})
        EXPECT_EQ(MulDiv(c.N, c.Num, c.Den), c.Out) << c.N << "*" << c.Num << "/" << c.Den;
}

// Spaces around the number and a leading + are accepted, and a sign may come before $. The bad
// list covers the conversion errors: an empty string, a lone sign or $, a space between digits,
// and a decimal past 2147483647.
TEST(SysUtils, StrToIntReadsDecimalAndDollarHex)
{
    EXPECT_EQ(StrToInt("42"), 42);
    EXPECT_EQ(StrToInt("-17"), -17);
    EXPECT_EQ(StrToInt(" +8 "), 8);
    EXPECT_EQ(StrToInt("$FF"), 255);
    // Eight hex digits fill all 32 bits and are read as the signed value -1, while the same
    // magnitude in decimal is refused.
    EXPECT_EQ(StrToInt("$FFFFFFFF"), -1);
    EXPECT_EQ(StrToInt("-$10"), -16);
    EXPECT_EQ(StrToInt("2147483647"), 2147483647);
    for (const char* bad : {"", "abc", "12a", "$", "$G1", "2147483648", "1 2", "-"})
        EXPECT_THROW(StrToInt(bad), EConvertError) << bad;
    try {
        StrToInt("x1");
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'x1' is not a valid integer value");
    }
    // The Def variant answers its default where StrToInt would throw.
    EXPECT_EQ(StrToIntDef("nope", 7), 7);
}

TEST(SysUtils, FileNameParts)
{
    struct Case { const char* Name; const char* Path; const char* File; const char* Ext; };
    // The extension starts at the last dot of the name part. So a dot in a directory (/a.d/pic)
    // gives none, x.tar.gz gives .gz, and a name that starts with a dot is all extension. Both
    // slash kinds end the path, and a trailing slash leaves an empty name.
    for (auto c : {Case{"/a/b/pic.JPG", "/a/b/", "pic.JPG", ".JPG"}, Case{"pic", "", "pic", ""},
                   Case{"/a.d/pic", "/a.d/", "pic", ""}, Case{"/a/.hidden", "/a/", ".hidden", ".hidden"},
                   Case{"x.tar.gz", "", "x.tar.gz", ".gz"}, Case{"C:\\dir\\f.bmp", "C:\\dir\\", "f.bmp", ".bmp"},
                   Case{"/dir/", "/dir/", "", ""}}) {
        EXPECT_EQ(ExtractFilePath(c.Name), c.Path) << c.Name;
        EXPECT_EQ(ExtractFileName(c.Name), c.File) << c.Name;
        EXPECT_EQ(ExtractFileExt(c.Name), c.Ext) << c.Name;
    }
    EXPECT_EQ(ChangeFileExt("/a/b.cut", ".pal"), "/a/b.pal");
}

TEST(SysUtils, UpperCaseTouchesAsciiOnly)
{
    EXPECT_EQ(UpperCase("abc.Jpg"), "ABC.JPG");
    EXPECT_EQ(UpperCase("\xD0\xB0x"), "\xD0\xB0X"); // UTF-8 bytes stay as they are
    EXPECT_TRUE(SameText("Png", "PNG"));
}

TEST(Colors, StringRoundTrip)
{
    EXPECT_EQ(ColorToString(clRed), "clRed");
    EXPECT_EQ(ColorToString(0x00123456), "$00123456");
    EXPECT_EQ(StringToColor("clblue"), clBlue);
    EXPECT_EQ(StringToColor("$00123456"), 0x00123456);
    // StringToColor matches colour names without regard to case and also reads plain decimal, so
    // "255" equals clRed.
    EXPECT_EQ(StringToColor("255"), clRed);
    EXPECT_THROW(StringToColor("clNoSuch"), EConvertError);
    EXPECT_EQ(GetRValue(RGB(1, 2, 3)), 1);
    EXPECT_EQ(GetBValue(RGB(1, 2, 3)), 3);
}
