#include "Fixtures.h"

#include "vornel/Error.h"
#include "vornel/Pages.h"

#include <gtest/gtest.h>

#include <array>

#include <cstdlib>
#include <fstream>

namespace {

using namespace vornel;
using Names = std::vector<std::string>;

/// Sets a locale variable for one test and puts the old value back.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* value)
    {
        if (const char* old = std::getenv("LC_ALL"))
            old_ = old;
        ::setenv("LC_ALL", value, 1);
    }
    ~ScopedLocale()
    {
        if (old_)
            ::setenv("LC_ALL", old_->c_str(), 1);
        else
            ::unsetenv("LC_ALL");
    }

private:
    std::optional<std::string> old_;
};

void touch(const std::filesystem::path& file)
{
    std::ofstream(file) << "x";
}

Names sorted(Names names, const char* locale)
{
    ScopedLocale scoped(locale);
    sortPageNames(names);
    return names;
}

TEST(ListPagesTest, KeepsRegularFilesWithAnExactLowerCaseExtension)
{
    fixtures::TempDir dir;
    for (const char* name : {"1.png", "2.jpg", "3.bmp", "4.tif", "5.tiff", "6.PNG", "7.jpeg",
                             "8.Png", "9.gif", ".hidden.png", ".png", "noext", "a.png.txt"})
        touch(dir / name);
    std::filesystem::create_directory(dir / "folder.png");
    std::filesystem::create_symlink(dir / "1.png", dir / "link.png");
    std::filesystem::create_symlink(dir / "missing.png", dir / "dangling.png");

    auto withTiff = listPageFiles(dir.path(), kPageExtensions);
    std::sort(withTiff.begin(), withTiff.end());
    EXPECT_EQ(withTiff, (Names{".hidden.png", ".png", "1.png", "2.jpg", "3.bmp", "4.tif",
                               "5.tiff", "link.png"}));
    constexpr std::array<std::string_view, 3> withoutTiffExtensions{".png", ".jpg", ".bmp"};
    auto withoutTiff = listPageFiles(dir.path(), withoutTiffExtensions);
    std::sort(withoutTiff.begin(), withoutTiff.end());
    EXPECT_EQ(withoutTiff, (Names{".hidden.png", ".png", "1.png", "2.jpg", "3.bmp", "link.png"}));
}

TEST(ListPagesTest, AFolderTextThatNamesNoFolderIsAnError)
{
    fixtures::TempDir dir;
    touch(dir / "file.png");
    for (const auto& text : {std::filesystem::path{}, dir / "missing", dir / "file.png"}) {
        try {
            listPages(text, kPageExtensions);
            FAIL() << text;
        } catch (const Error& error) {
            EXPECT_EQ(error.kind(), ErrorKind::FolderMissing);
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
    const Names expected{"1.png", "10.png", "2.png", "3.png", "4.png",
                         "5.png", "6.png", "7.png", "8.png", "9.png"};
    for (const char* locale : {"C", "ja_JP.UTF-8", "en_US.UTF-8"})
        EXPECT_EQ(sorted(names, locale), expected) << locale;
    EXPECT_EQ(sorted({"page2.png", "page10.png", "page01.png"}, "C"),
              (Names{"page01.png", "page10.png", "page2.png"}));
}

TEST(SortPagesTest, IgnoresCaseAndBreaksTiesByBytes)
{
    for (const char* locale : {"C", "POSIX", "ja_JP.UTF-8", "de_DE"}) {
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
    EXPECT_EQ(sorted(reversed, "ja_JP.UTF-8"), once);
    EXPECT_EQ(once.front(), "01.png");
    EXPECT_LT(std::find(once.begin(), once.end(), "第1話.png"),
              std::find(once.begin(), once.end(), "第2話.png"));
}

TEST(ExtensionOfTest, TakesTheTextFromTheLastDot)
{
    EXPECT_EQ(extensionOf("a.b.png"), ".png");
    EXPECT_EQ(extensionOf(".png"), ".png");
    EXPECT_EQ(extensionOf("noext"), "");
    EXPECT_EQ(extensionOf("a."), ".");
}

} // namespace
