#pragma once

#include "vornel/Image.h"

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace clitest {

/// What a run of vornel-impose gave back.
struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

/// Where the program's output goes other than to the test.
struct Streams {
    /// A file that stdout writes to, such as /dev/full; empty to capture stdout.
    std::filesystem::path stdoutFile;
    /// Whether stderr is a terminal (captured all the same) rather than a pipe.
    bool stderrTerminal = false;
};

/// Runs vornel-impose with args in folder, stdin empty, and waits for it.
Outcome runImpose(const std::filesystem::path& folder, const std::vector<std::string>& args,
                  const Streams& streams = {});

/// A fresh folder made with mkdtemp, removed with everything in it.
class Sandbox {
public:
    Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;
    ~Sandbox();

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path operator/(const std::string& name) const { return root_ / name; }

    /// Copies the eight sample pages into a new sub-folder.
    std::filesystem::path copySamplePages(const std::string& name) const;
    /// Makes an empty sub-folder.
    std::filesystem::path makeFolder(const std::string& name) const;

private:
    std::filesystem::path root_;
};

/// The sample pages shipped with the project.
std::filesystem::path samplePages();

/// The names of the sample pages, in page order.
std::vector<std::string> samplePageNames();

std::string readText(const std::filesystem::path& file);
void writeText(const std::filesystem::path& file, const std::string& text);

/// The names in a folder, hidden ones included.
std::set<std::string> namesIn(const std::filesystem::path& folder);

/// Every entry under folder, keyed by its path relative to folder: a file's size and a hash of
/// its bytes, a link's target, or "<folder>".
std::map<std::string, std::string> snapshot(const std::filesystem::path& folder);

/// The spread that two pages with the gutter between them must give: left width + gutter +
/// right width wide, as high as the higher page; left page at x 0, right page at left width +
/// gutter covering what lies below it, both top-aligned, white elsewhere.
vornel::RgbImage expectedSpread(const vornel::RgbImage& left, const vornel::RgbImage& right,
                                int gutter);

/// The mean absolute difference of two pictures of one size, over every sample.
double meanDifference(const vornel::RgbImage& a, const vornel::RgbImage& b);

/// The number of lines in text (lines end with '\n').
std::size_t lineCount(const std::string& text);

} // namespace clitest
