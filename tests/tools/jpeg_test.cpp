// JPEG sources: a photo as the title picture, converted as true-colour PNGs are.
#include <gtest/gtest.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/runtime/file_bytes.h"
#include "tests/tools/demo_copy.h"
#include "tools/issue/issue_build.h"
#include "tools/issue_error.h"
#include "tools/issue/manifest.h"
#include "tools/jpeg.h"

namespace fs = std::filesystem;
using namespace kalmir::tools;

namespace {

const fs::path& kDemoSources = kalmir::testing_support::kDemoGeneratedSources;

// A smooth photo-like picture: red across, blue down, green in rings.
std::vector<std::uint8_t> photoJpeg(int w, int h) {
    std::vector<std::uint8_t> rgb(std::size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &rgb[(std::size_t(y) * w + x) * 3];
            p[0] = static_cast<std::uint8_t>(x * 255 / w);
            p[1] = static_cast<std::uint8_t>(((x - w / 2) * (x - w / 2) + (y - h / 2) * (y - h / 2)) / 64 % 256);
            p[2] = static_cast<std::uint8_t>(y * 255 / h);
        }
    tjhandle t = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    EXPECT_EQ(tjCompress2(t, rgb.data(), w, 0, h, TJPF_RGB, &out, &size, TJSAMP_420, 85, 0), 0);
    std::vector<std::uint8_t> bytes(out, out + size);
    tjFree(out);
    tjDestroy(t);
    return bytes;
}

}  // namespace

TEST(JpegSources, DecodeToTrueColourAndRefuseDamage) {
    const auto jpeg = photoJpeg(32, 16);
    ASSERT_TRUE(looksLikeJpeg(jpeg));
    const AnyPng image = decodeSourceImage(jpeg, "photo.jpg");
    ASSERT_FALSE(image.indexed);
    EXPECT_EQ(image.rgba.width, 32u);
    EXPECT_EQ(image.rgba.height, 16u);
    // Red rises across the picture, blue down it; alpha is opaque.
    EXPECT_LT(image.rgba.rgba[0], image.rgba.rgba[31 * 4]);
    EXPECT_LT(image.rgba.rgba[2], image.rgba.rgba[(15 * 32) * 4 + 2]);
    EXPECT_EQ(image.rgba.rgba[3], 255);
    std::vector<std::uint8_t> cut(jpeg.begin(), jpeg.begin() + 20);
    try {
        decodeSourceImage(cut, "cut.jpg");
        FAIL() << "a cut JPEG was taken";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("cut.jpg: not a readable JPEG"), std::string::npos) << e.what();
    }
}

TEST(JpegSources, AJpegTitleBuildsWithTheColoursItUses) {
    const fs::path dir = kalmir::testing_support::freshDemoCopy("jpeg");
    kalmir::testing_support::writeBytes(dir / "title.jpg", photoJpeg(640, 480));
    std::string manifest = kalmir::testing_support::readText(dir / "issue.toml");
    const auto at = manifest.find("source = \"art/title.png\"");
    ASSERT_NE(at, std::string::npos);
    manifest.replace(at, std::string("source = \"art/title.png\"").size(), "source = \"title.jpg\"");
    kalmir::testing_support::writeText(dir / "issue.toml", manifest);

    BuildOptions options;
    options.search.push_back(kDemoSources);
    const BuiltIssue issue = buildIssue(readManifest(dir / "issue.toml"), options);
    bool noted = false;
    for (const auto& n : issue.notes)
        noted = noted || (n.starts_with("KALPIC.SPP: title.jpg converted from true colour") && n.find("it now uses ") != std::string::npos);
    EXPECT_TRUE(noted);
    fs::remove_all(dir);
}
