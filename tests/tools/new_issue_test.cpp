// spptool new: a starter issue that builds and opens at once, from a fresh checkout's build.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/platform/process_runner.h"
#include "tests/runtime/file_bytes.h"

namespace fs = std::filesystem;
using kalmir::testing::programPath;
using kalmir::testing::runProcess;

namespace {

fs::path freshFolder(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / ("kalmir-new-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

}  // namespace

TEST(NewIssue, BuildsAndOpensAtOnce) {
    const fs::path dir = freshFolder("x");
    const auto made = runProcess(programPath("spptool"), {"new", "x"}, dir, {});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_NE(made.out.find("spptool preview x/issue.toml"), std::string::npos) << made.out;
    EXPECT_NE(made.out.find("spptool build x/issue.toml -o x/out"), std::string::npos) << made.out;
    for (const char* file : {"issue.toml", "articles/intro.txt", "articles/hello.txt", "art/title.png", "art/digit-9.png", "music.mod"})
        EXPECT_TRUE(fs::is_regular_file(dir / "x" / file)) << file;

    const auto built = runProcess(programPath("spptool"), {"build", "x/issue.toml", "-o", "x/out"}, dir, {});
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(built.err, "");  // no warning: every line fits, every text can be read

    // The reader opens the issue: its section, its one item, then page 2.
    kalmir::testing_support::writeText(dir / "script.txt",
                                       "wait 400\nclick 30 126\nwait 20\nmove 300 244\nwait 10\nclick 300 244\nwait 30\nshot page1.png\ntap 51\nwait 10\n"
                                       "shot page2.png\n");
    const auto shown = runProcess(programPath("kalmir-headless"), {"x/out", "--script", "script.txt", "--shots", "."}, dir, {});
    EXPECT_EQ(shown.status, 0) << shown.out << shown.err;
    ASSERT_TRUE(fs::exists(dir / "page1.png") && fs::exists(dir / "page2.png"));
    EXPECT_NE(kalmir::testing_support::readBytes(dir / "page1.png"), kalmir::testing_support::readBytes(dir / "page2.png"));
    fs::remove_all(dir);
}

TEST(NewIssue, RefusesAFolderThatIsNotEmpty) {
    const fs::path dir = freshFolder("full");
    kalmir::testing_support::writeText(dir / "mine.txt", "keep");
    const auto made = runProcess(programPath("spptool"), {"new", dir.string()}, dir, {});
    EXPECT_EQ(made.status, 1);
    EXPECT_NE(made.err.find("is not empty"), std::string::npos) << made.err;
    EXPECT_EQ(kalmir::testing_support::readText(dir / "mine.txt"), "keep");
    EXPECT_FALSE(fs::exists(dir / "issue.toml"));
    // Nothing is left of the folder it was making beside it.
    std::size_t left = 0;
    const std::string name = dir.filename().string();
    for (const auto& e : fs::directory_iterator(dir.parent_path()))
        if (e.path().filename().string().find(name) != std::string::npos && e.path() != dir) ++left;
    EXPECT_EQ(left, 0u);
    fs::remove_all(dir);
}
