/*
 * Checks how page files are picked from a folder, in which order their names come out, and whether
 * a listing that puts a larger number before a smaller one is noticed. The listing tests fill a
 * temporary folder and call listPageFiles or listPages on it, while the ordering tests work on
 * plain lists of names, with no files. These go through one helper that sets LC_ALL around the
 * sort, since that variable belongs to the whole process and must be put back before the next
 * test. Natural order and the misorder search are also checked against each other: a list in
 * natural order must give firstNumberMisorder nothing to report.
 */
#include "Fixtures.h"

#include "vornel/Error.h"
#include "vornel/Pages.h"

#include <gtest/gtest.h>

#include <array>

#include <cstdlib>
#include <fstream>

namespace vornel {

// Lets GoogleTest show a pair as "p10.png before p2.png", which is the order in which the two
// names were listed.
void PrintTo(const NamePair& pair, std::ostream* out)
{
    *out << pair.first << " before " << pair.second;
}

} // namespace vornel

namespace {

using namespace vornel;
using Names = std::vector<std::string>;

/// Sets a locale variable for one test and puts the old value back.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* value)
    {
        // The old value is copied into a string before setenv runs, because the pointer from
        // getenv may no longer hold once the variable is changed.
        if (const char* old = std::getenv("LC_ALL"))
            old_ = old;
        ::setenv("LC_ALL", value, 1);
    }
    ~ScopedLocale()
    {
        // A variable that was not set before is removed again, since leaving it set to an empty
        // text would be a different state for later tests.
        if (old_)
            ::setenv("LC_ALL", old_->c_str(), 1);
        else
            ::unsetenv("LC_ALL");
    }

private:
    // Empty when LC_ALL was not set at construction.
    std::optional<std::string> old_;
};

void touch(const std::filesystem::path& file)
{
    // One byte is enough, as listing does not need a file to hold a picture. The temporary stream
    // closes at the end of the statement, so the file is complete when touch returns.
    std::ofstream(file) << "x";
}

// Takes the names by value, so a caller can sort one list again under several locales. The locale
// holds only until the function returns.
Names sorted(Names names, const char* locale, PageOrder order = PageOrder::Name)
{
    ScopedLocale scoped(locale);
    sortPageNames(names, order);
    return names;
}

TEST(ListPagesTest, KeepsRegularFilesWithAnExactLowerCaseExtension)
{
    fixtures::TempDir dir;
    // The upper-case and mixed-case endings, .jpeg and .gif are in neither list of extensions and
    // must drop out. ".png" stays, as a name that is nothing but an extension still ends in one.
    for (const char* name : {"1.png", "2.jpg", "3.bmp", "4.tif", "5.tiff", "6.PNG", "7.jpeg",
                             "8.Png", "9.gif", ".hidden.png", ".png", "noext", "a.png.txt"})
        touch(dir / name);
    // A folder must not pass for a page because of its name. Of the two links, the one that leads
    // to a regular file counts and the dangling one does not.
    std::filesystem::create_directory(dir / "folder.png");
    std::filesystem::create_symlink(dir / "1.png", dir / "link.png");
    std::filesystem::create_symlink(dir / "missing.png", dir / "dangling.png");

    // Sorted here so that the comparison does not depend on the order in which the folder gives
    // its entries.
    auto withTiff = listPageFiles(dir.path(), kPageExtensions);
    std::sort(withTiff.begin(), withTiff.end());
    EXPECT_EQ(withTiff, (Names{".hidden.png", ".png", "1.png", "2.jpg", "3.bmp", "4.tif", "5.tiff",
                               "link.png"}));
    // The same folder under a shorter list: only 4.tif and 5.tiff may disappear, which shows that
    // the caller's extensions decide.
    constexpr std::array<std::string_view, 3> withoutTiffExtensions{".png", ".jpg", ".bmp"};
    auto withoutTiff = listPageFiles(dir.path(), withoutTiffExtensions);
    std::sort(withoutTiff.begin(), withoutTiff.end());
    EXPECT_EQ(withoutTiff, (Names{".hidden.png", ".png", "1.png", "2.jpg", "3.bmp", "link.png"}));
}

TEST(ListPagesTest, AFolderTextThatNamesNoFolderIsAnError)
{
    fixtures::TempDir dir;
    touch(dir / "file.png");
    // Three ways to name no folder: an empty path, a path that does not exist, and a path to a
    // regular file.
    for (const auto& text : {std::filesystem::path{}, dir / "missing", dir / "file.png"}) {
        try {
            listPages(text, kPageExtensions);
            FAIL() << text;
        } catch (const Error& error) {
            EXPECT_EQ(error.kind(), ErrorKind::FolderMissing);
            // The error carries the path just as it was given, so the empty path is reported as an
            // empty text.
            EXPECT_EQ(error.file(), text.string());
        }
    }
}

TEST(ListPagesTest, AnEmptyFolderGivesNoPages)
{
    fixtures::TempDir dir;
    EXPECT_TRUE(listPages(dir.path(), kPageExtensions).empty());
}

TEST(SortPagesTest, DigitsCompareAsCharacters)
{
    Names names;
    for (int i = 1; i <= 10; ++i)
        names.push_back(std::to_string(i) + ".png");
    // "10.png" comes before "2.png" because the characters 1 and 2 are compared first and the rest
    // of the number never counts.
    const Names expected{"1.png", "10.png", "2.png", "3.png", "4.png",
                         "5.png", "6.png",  "7.png", "8.png", "9.png"};
    for (const char* locale : {"C", "ja_JP.UTF-8", "en_US.UTF-8"})
        EXPECT_EQ(sorted(names, locale), expected) << locale;
    EXPECT_EQ(sorted({"page2.png", "page10.png", "page01.png"}, "C"),
              (Names{"page01.png", "page10.png", "page2.png"}));
}

TEST(SortPagesTest, IgnoresCaseAndBreaksTiesByBytes)
{
    for (const char* locale : {"C", "POSIX", "ja_JP.UTF-8", "de_DE"}) {
        // B.png and b.png are equal once case is ignored, so their bytes decide: B is 0x42 and b
        // is 0x62. C.png still follows both, which plain byte order would not give.
        EXPECT_EQ(sorted({"b.png", "B.png", "a.png", "C.png"}, locale),
                  (Names{"a.png", "B.png", "b.png", "C.png"}))
            << locale;
        EXPECT_EQ(sorted({"Zebra.png", "apple.png", "Mango.png"}, locale),
                  (Names{"apple.png", "Mango.png", "Zebra.png"}))
            << locale;
    }
}

TEST(SortPagesTest, SortsJapaneseNamesStably)
{
    const Names names{"第2話.png", "第1話.png", "表紙.png", "01.png"};
    const auto once = sorted(names, "ja_JP.UTF-8");
    Names reversed(names.rbegin(), names.rend());
    // Sorting the list and its reverse must agree, so the result cannot depend on the order of the
    // input.
    EXPECT_EQ(sorted(reversed, "ja_JP.UTF-8"), once);
    EXPECT_EQ(once.front(), "01.png");
    EXPECT_LT(std::find(once.begin(), once.end(), "第1話.png"),
              std::find(once.begin(), once.end(), "第2話.png"));
}

struct NaturalCase {
    const char* what;
    Names names;
    Names expected;
};

// In the tie case p002, p02 and p2 all hold the number 2, so their bytes order them, 0 before 2.
// In the case of several numbers ch1 and ch01 are equal, so the second number decides: 2, 3, 10.
const NaturalCase kNaturalCases[] = {
    {"digits of different widths",
     {"p10.png", "p2.png", "p1.png", "p100.png", "p20.png"},
     {"p1.png", "p2.png", "p10.png", "p20.png", "p100.png"}},
    {"equal numbers tie, ordered by their bytes",
     {"p2.png", "p010.png", "p02.png", "p1.png", "p002.png"},
     {"p1.png", "p002.png", "p02.png", "p2.png", "p010.png"}},
    {"several numbers, the leftmost deciding",
     {"ch2_p1.png", "ch10_p1.png", "ch1_p10.png", "ch01_p3.png", "ch1_p2.png"},
     {"ch1_p2.png", "ch01_p3.png", "ch1_p10.png", "ch2_p1.png", "ch10_p1.png"}},
    {"numbers before letters",
     {"p2a.png", "p10.png", "p2.png", "pa.png"},
     {"p2.png", "p2a.png", "p10.png", "pa.png"}},
    {"no digits", {"b.png", "C.png", "a.png"}, {"a.png", "b.png", "C.png"}},
    {"case ignored, ties by bytes",
     {"p10.png", "P9.png", "P10.png", "p9.png"},
     {"P9.png", "p9.png", "P10.png", "p10.png"}},
    {"full-width digits as numbers",
     {"第１０話.png", "第2話.png", "第１話.png"},
     {"第１話.png", "第2話.png", "第１０話.png"}},
    {"numbers longer than 64 bits",
     {"p100000000000000000000.png", "p99999999999999999999.png"},
     {"p99999999999999999999.png", "p100000000000000000000.png"}},
};

TEST(SortPagesTest, NaturalOrderComparesNumbersAsNumbers)
{
    for (const auto& c : kNaturalCases)
        for (const char* locale : {"C", "ja_JP.UTF-8", "en_US.UTF-8"}) {
            SCOPED_TRACE(std::string(c.what) + " in " + locale);
            EXPECT_EQ(sorted(c.names, locale, PageOrder::Natural), c.expected);
            const Names reversed(c.expected.rbegin(), c.expected.rend());
            // Starting from the exact reverse makes sure that a sort which leaves its input alone
            // cannot pass.
            EXPECT_EQ(sorted(reversed, locale, PageOrder::Natural), c.expected);
            EXPECT_EQ(firstNumberMisorder(c.expected), std::nullopt);
        }
}

TEST(SortPagesTest, NaturalOrderKeepsTheLocalesOrderOfLetters)
{
    // Swedish sorts å after z; the root collation takes it for an a with an accent, which
    // counts only where the numbers are equal.
    const Names names{"å1.png", "z10.png", "a2.png", "a1.png"};
    EXPECT_EQ(sorted(names, "sv_SE.UTF-8", PageOrder::Natural),
              (Names{"a1.png", "a2.png", "z10.png", "å1.png"}));
    EXPECT_EQ(sorted(names, "C", PageOrder::Natural),
              (Names{"a1.png", "å1.png", "a2.png", "z10.png"}));
}

struct MisorderCase {
    const char* what;
    Names names;
    std::optional<NamePair> expected;
};

// In the case of the earliest name out of place, b3 is the first name with a smaller number of the
// same text after it. Its partner is b2, the first such name, not b1, the smallest. The pair a10
// and a2 starts later and is not reported.
const MisorderCase kMisorderCases[] = {
    {"numbered without padding",
     {"p1.png", "p10.png", "p11.png", "p2.png", "p3.png"},
     NamePair{"p10.png", "p2.png"}},
    {"zero-padded", {"p01.png", "p02.png", "p09.png", "p10.png"}, std::nullopt},
    {"bare numbers", {"1.png", "10.png", "2.png"}, NamePair{"10.png", "2.png"}},
    {"equal numbers of different widths", {"p02.png", "p2.png", "p2.png"}, std::nullopt},
    {"equal numbers the other way", {"p2.png", "p02.png"}, std::nullopt},
    {"leading zeros of a larger number", {"p010.png", "p02.png"}, NamePair{"p010.png", "p02.png"}},
    {"an equal first number, the second deciding",
     {"a01_5.png", "a1_3.png"},
     NamePair{"a01_5.png", "a1_3.png"}},
    {"several numbers, the last out of order",
     {"ch1_p1.png", "ch1_p10.png", "ch1_p2.png", "ch2_p1.png"},
     NamePair{"ch1_p10.png", "ch1_p2.png"}},
    {"several numbers, the first out of order",
     {"ch1_p2.png", "ch10_p1.png", "ch2_p1.png"},
     NamePair{"ch10_p1.png", "ch2_p1.png"}},
    {"several numbers in order", {"ch1_p2.png", "ch1_p10.png", "ch2_p1.png"}, std::nullopt},
    {"other text between the numbers is no pair", {"cover10.png", "page2.png"}, std::nullopt},
    {"a number against none is no pair", {"p1.png", "p.png"}, std::nullopt},
    {"found across other names", {"p10.png", "p1a.png", "p2.png"}, NamePair{"p10.png", "p2.png"}},
    {"extensions set aside", {"10.tiff", "2.bmp"}, NamePair{"10.tiff", "2.bmp"}},
    {"case ignored", {"P10.png", "p2.png"}, NamePair{"P10.png", "p2.png"}},
    {"no digits", {"b.png", "a.png"}, std::nullopt},
    {"the earliest name out of place, then the first smaller after it",
     {"b3.png", "a10.png", "b10.png", "b2.png", "a2.png", "b1.png"},
     NamePair{"b3.png", "b2.png"}},
    {"full-width digits", {"第１０話.png", "第2話.png"}, NamePair{"第１０話.png", "第2話.png"}},
    {"numbers longer than 64 bits",
     {"p100000000000000000000.png", "p99999999999999999999.png"},
     NamePair{"p100000000000000000000.png", "p99999999999999999999.png"}},
    {"one page", {"p10.png"}, std::nullopt},
    {"no pages", {}, std::nullopt},
};

TEST(NumberMisorderTest, FindsTheFirstPairListedWithTheLargerNumberFirst)
{
    for (const auto& c : kMisorderCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(firstNumberMisorder(c.names), c.expected);
    }
}

TEST(NumberMisorderTest, NameOrderOfPagesNumberedWithoutPaddingHasOne)
{
    Names names;
    for (int i = 1; i <= 12; ++i)
        names.push_back("page" + std::to_string(i) + ".png");
    for (const char* locale : {"C", "ja_JP.UTF-8"}) {
        SCOPED_TRACE(locale);
        // Name order gives page1, page10, page11, page12, page2 and so on. page10 is the first
        // name out of place and page2 the first smaller one after it.
        EXPECT_EQ(firstNumberMisorder(sorted(names, locale)),
                  (NamePair{"page10.png", "page2.png"}));
        EXPECT_EQ(firstNumberMisorder(sorted(names, locale, PageOrder::Natural)), std::nullopt);
    }
}

TEST(ListPagesTest, ListsInTheOrderAsked)
{
    fixtures::TempDir dir;
    for (const char* name : {"p2.png", "p10.png", "p1.png"})
        touch(dir / name);
    // Set for both listings below, because listPages sorts by the locale in force when it is
    // called. Without a third argument it sorts by name.
    ScopedLocale scoped("C");
    EXPECT_EQ(listPages(dir.path(), kPageExtensions), (Names{"p1.png", "p10.png", "p2.png"}));
    EXPECT_EQ(listPages(dir.path(), kPageExtensions, PageOrder::Natural),
              (Names{"p1.png", "p2.png", "p10.png"}));
}

// A leading dot starts an extension here, unlike in std::filesystem::path::extension, which gives
// nothing for ".png". A trailing dot gives "." and only a name without a dot gives an empty text.
TEST(ExtensionOfTest, TakesTheTextFromTheLastDot)
{
    EXPECT_EQ(extensionOf("a.b.png"), ".png");
    EXPECT_EQ(extensionOf(".png"), ".png");
    EXPECT_EQ(extensionOf("noext"), "");
    EXPECT_EQ(extensionOf("a."), ".");
}

} // namespace
