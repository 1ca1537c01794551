// spptool palette / picture / sprites / font: the image resources of an issue, to and from
// the formats artists work with (indexed PNG, GIMP palettes, PSF console fonts).
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/codepage.h"
#include "storage/spp_header.h"
#include "tools/issue/issue_build.h"
#include "tools/kinds/image_codecs.h"
#include "tools/png.h"
#include "tools/quantize.h"
#include "tools/spptool/commands.h"
#include "tools/tool_files.h"

namespace kalmir::tools {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr char kMethodHelp[] =
    "packing method: 0 stored, 1 bit-flag LZ, 2 LZHUF (default: the smallest the reader can open)";

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

// Goes by the content, so a PNG with another extension is still recognised. The size is tested
// first because std::equal reads as many bytes as the signature has, with no bound on b.
bool isPng(const Bytes& b) {
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return b.size() >= 8 && std::equal(std::begin(kSignature), std::end(kSignature), b.begin());
}

bool isSpp(const Bytes& b) { return b.size() >= 4 && std::equal(kSppMagic.begin(), kSppMagic.end(), b.begin()); }

// The extension is lower-cased before comparing, so PALETTE.GPL matches too. Pass ext in lower
// case and with its dot, as in ".gpl".
bool hasExtension(const std::string& path, const std::string& ext) {
    return lowerAscii(fs::path(path).extension().string()) == ext;
}

// Decoder failures name the file they came from.
template <typename F>
auto fromFile(const std::string& path, F decode) {
    // Read outside the try block, so an error from reading is passed on as it is and only the
    // decoder's messages get the path in front.
    const Bytes bytes = readFileBytes(path);
    try {
        return decode(bytes);
    } catch (const std::runtime_error& e) {
        fail(path + ": " + e.what());
    }
}

// The same wrapping for work that does not start from a file's bytes, such as encoding, or
// decoding bytes already in memory. Exceptions other than std::runtime_error pass through
// unchanged.
template <typename F>
auto naming(const std::string& path, F f) {
    try {
        return f();
    } catch (const std::runtime_error& e) {
        fail(path + ": " + e.what());
    }
}

// Shared by the four commands of this group. The initial values double as "not given" marks,
// because the commands have different defaults and the real ones are filled in later.
struct Options {
    std::vector<std::string> inputs;
    std::string from;
    std::string output;
    std::string palette;
    int method = -1;
    int codepage = 852;
    unsigned colours = 0;          // true-colour input: palette entries at most (0: the default)
    std::optional<bool> dither;
    std::string glyphOrder;
    bool slant = false;

    // A negative method means that no -m was given. The empty choice then leaves the decision to
    // the encoder, whereas 0 is a real method and must not be treated as missing.
    MethodChoice methodChoice() const {
        if (method < 0) return std::nullopt;
        return static_cast<std::uint8_t>(method);
    }
};

void addMethodOption(CLI::App* cmd, const std::shared_ptr<Options>& o) {
    cmd->add_option("-m,--method", o->method, kMethodHelp)->check(CLI::Range(0, 2));
}

// The defaults passed in appear in the help text alone. The fields stay unset until readImages
// applies the values for pictures or sprites, so a change of default has to be made in both
// places.
void addColourOptions(CLI::App* cmd, const std::shared_ptr<Options>& o, unsigned defaultColours, bool defaultDither) {
    cmd->add_option("--colours", o->colours,
                    "true-colour PNGs: the colours to convert to (default " + std::to_string(defaultColours) + ")")
        ->check(CLI::Range(2, 256));
    // CLI11 reports the negated spelling as a negative number: --dither arrives as 1 and
    // --no-dither as -1. Leaving both out keeps the optional empty.
    cmd->add_flag_function(
        "--dither,!--no-dither", [o](std::int64_t n) { o->dither = n > 0; },
        std::string("true-colour PNGs: diffuse the conversion's error (default ") + (defaultDither ? "on" : "off") + ")");
}

// The PNGs as indexed images, true colour converted (colour 0 transparent for sprites).
std::vector<IndexedImage> readImages(const Options& o, bool sprites) {
    const QuantizeOptions q{o.colours ? o.colours : sprites ? kDefaultSpriteColours : kDefaultPictureColours,
                            o.dither.value_or(!sprites), sprites};
    LoadedImages loaded = readImagesIndexed(std::vector<fs::path>(o.inputs.begin(), o.inputs.end()), q);
    if (loaded.converted) {
        const std::string what = o.inputs.size() == 1 ? o.inputs.front() : std::to_string(o.inputs.size()) + " pictures";
        printLine(stderr, "spptool: note: " + conversionNote(what, q, *loaded.converted));
    }
    return std::move(loaded.images);
}

// A PNG as the one output of a command: a file, or standard output for "-".
void writePngOutput(const std::string& path, const IndexedImage& image) {
    writeOutputFile(path, encodeIndexedPng(image));
}

// ---- palette ---------------------------------------------------------------------------

void paletteCommand(const Options& o) {
    if (o.from.empty() == o.inputs.empty()) fail("palette: give either FILE.spp (to make a swatch) or --from");
    if (!o.from.empty()) {
        DecodedPalette p = hasExtension(o.from, ".gpl") ? parseGimpPalette(readSourceFile(o.from, kMaxTextSourceBytes, "a palette file"), o.from)
                                                        : paletteFromPng(readIndexedPng(o.from));
        writeOutputFile(o.output, naming(o.output, [&] { return encodePaletteSpp(p.palette, p.entryCount, o.methodChoice()); }));
        return;
    }
    if (o.inputs.size() != 1) fail("palette: one palette file at a time");
    const DecodedPalette p = fromFile(o.inputs[0], [](const Bytes& b) { return decodePaletteSpp(b); });
    if (p.entryCount == 0) fail(o.inputs[0] + ": the palette holds no entries");
    writePngOutput(o.output, paletteSwatch(p.palette, p.entryCount));
}

// ---- picture ---------------------------------------------------------------------------

void pictureCommand(const Options& o) {
    if (o.inputs.size() != 1) fail("picture: one input file");
    const std::string& in = o.inputs[0];
    // Read here to find out the direction. A PNG is then read a second time through its path by
    // readImages, while an SPP file is decoded from these bytes.
    const Bytes bytes = readFileBytes(in);
    if (isPng(bytes)) {
        const IndexedImage img = readImages(o, false).front();
        // Has to come before the casts to 16 bits: a width of 70000 would silently become 4464.
        if (img.width > 0xFFFF || img.height > 0xFFFF) fail(in + ": a picture is at most 65,535 pixels each way");
        const DecodedPalette p = paletteFromPng(img);
        // Encoding errors carry the input's name, since it is the picture that does not suit the
        // format. The pixel indexes go in as they are; the palette is passed separately.
        writeOutputFile(o.output, naming(in, [&] {
                               return encodePictureSpp(static_cast<std::uint16_t>(img.width), static_cast<std::uint16_t>(img.height),
                                                       img.pixels, p.palette, o.methodChoice());
                           }));
    } else if (isSpp(bytes)) {
        const DecodedPicture pic = naming(in, [&] { return decodePictureSpp(bytes); });
        // PNG has no form for an image of zero width or height.
        if (pic.width == 0 || pic.height == 0) fail(in + ": the picture has no pixels");
        writePngOutput(o.output, pictureImage(pic));
    } else {
        fail(in + ": neither a PNG nor an SPP file");
    }
}

// ---- sprites ---------------------------------------------------------------------------

void spritesToSpp(const Options& o) {
    std::vector<Bitmap> sprites;
    std::optional<IndexedImage> first;
    // The images come back in the order of the inputs, which is what lets images[k] be reported
    // under o.inputs[k]. The order also becomes the sprite order in the file.
    std::vector<IndexedImage> images = readImages(o, true);
    for (std::size_t k = 0; k < o.inputs.size(); ++k) {
        const std::string& in = o.inputs[k];
        IndexedImage img = std::move(images[k]);
        // Computed in 64 bits so that the product cannot wrap. 256 x 255 needs 65,284 and passes;
        // 256 x 256 needs 65,540 and fails. For images with at least one row and column, this also
        // keeps both sides within the 16-bit casts below.
        if (std::uint64_t{img.width} * img.height + 4 > kMaxBitmapBlock)
            fail(in + ": " + std::to_string(img.width) + " x " + std::to_string(img.height) +
                 " is larger than a sprite may be (width x height + 4 <= 65,535)");
        // One palette serves the whole set: the images must agree on the entries they share.
        if (first) {
            // Only the common part is compared. If the first image has 4 entries and the second 6,
            // entries 0 to 3 must match; the longer palette then becomes the reference, and a
            // third image is held against all 6. Images that were converted together share a
            // palette and pass.
            const std::size_t shared = std::min(first->palette.size(), img.palette.size());
            for (std::size_t i = 0; i < shared; ++i)
                if (first->palette[i] != img.palette[i])
                    fail(in + ": palette entry " + std::to_string(i) + " differs from " + o.inputs[0] + "'s");
            if (img.palette.size() > first->palette.size()) first->palette = img.palette;
        } else {
            // Copied while img is still whole; its pixels are moved into the sprite further down.
            first = img;
        }
        Bitmap b;
        b.width = static_cast<std::uint16_t>(img.width);
        b.height = static_cast<std::uint16_t>(img.height);
        b.pixels = std::move(img.pixels);
        sprites.push_back(std::move(b));
    }
    // The sprite file and its palette file together or neither.
    std::vector<OutputFile> outputs = {
        {o.output, naming(o.output, [&] { return encodeSpritesSpp(sprites, o.methodChoice()); })}};
    if (!o.palette.empty()) {
        // first is set by now, because spritesCommand refuses an empty input list. Its palette is
        // the longest one seen, so it covers the indexes of all the sprites.
        const DecodedPalette p = paletteFromPng(*first);
        outputs.push_back(
            {o.palette, naming(o.palette, [&] { return encodePaletteSpp(p.palette, p.entryCount, o.methodChoice()); })});
    }
    writeOutputFiles(outputs);
}

void spritesToPngs(const Options& o) {
    const std::string& in = o.inputs[0];
    const auto sprites = fromFile(in, [](const Bytes& b) { return decodeSpritesSpp(b); });
    std::optional<Palette> palette;
    if (!o.palette.empty()) palette = fromFile(o.palette, [](const Bytes& b) { return decodePaletteSpp(b); }).palette;
    fs::create_directories(o.output);
    std::vector<OutputFile> outputs;
    for (std::size_t i = 0; i < sprites.size(); ++i) {
        if (sprites[i].width == 0 || sprites[i].height == 0) {
            printLine(stderr, "spptool: " + in + ": sprite " + std::to_string(i) + " has no pixels; no PNG written for it");
            continue;
        }
        char name[32];
        std::snprintf(name, sizeof name, "sprite-%02zu.png", i);
        outputs.push_back({fs::path(o.output) / name, encodeIndexedPng(spriteImage(sprites[i], palette))});
    }
    writeOutputFiles(outputs);   // every PNG or none
}

void spritesCommand(const Options& o) {
    if (o.inputs.empty()) fail("sprites: no input files");
    // The first input alone decides the direction. The copy is cut to a few bytes, enough for the
    // signature test, and the chosen function reads the file again.
    const Bytes head = [&] {
        Bytes b = readFileBytes(o.inputs[0]);
        b.resize(std::min<std::size_t>(b.size(), 8));
        return b;
    }();
    if (isSpp(head)) {
        if (o.inputs.size() != 1) fail("sprites: one sprite file at a time when unpacking");
        spritesToPngs(o);
    } else {
        // Anything that is not an SPP file is taken for a PNG, and the PNG reader is left to
        // complain if it is not one.
        spritesToSpp(o);
    }
}

// ---- font ------------------------------------------------------------------------------

std::string codeList(const std::vector<std::uint8_t>& codes) {
    // Formats codes for the missing-glyph note: 0x41 and 0x07 give "41(A) 07". Control codes and
    // 0x7F are shown as hex alone, so they are not sent to the terminal.
    std::string out;
    for (std::uint8_t c : codes) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%s%02X", out.empty() ? "" : " ", c);
        out += hex;
        if (c >= 0x20 && c != 0x7F) out += "(" + cp852ToUtf8(std::string(1, static_cast<char>(c))) + ")";
    }
    return out;
}

void fontCommand(const Options& o) {
    if (!o.from.empty()) {
        if (!o.inputs.empty()) fail("font: give either FONT.spp (to make a sheet) or --from-psf");
        if (o.codepage != 852) fail("font: only code page 852 is known (the reader's)");
        PsfFont psf = decodePsfFile(readSourceFile(o.from, kMaxFontSourceBytes, "a font file"), o.from);
        if (o.glyphOrder == "iso8859-2") assumeIso8859_2Order(psf);
        const FontConversion c = naming(o.from, [&] { return fontFromPsf(psf, o.slant); });
        if (!c.missing.empty())
            printLine(stderr, "spptool: " + o.from + " has no glyph for " + std::to_string(c.missing.size()) +
                                  " code page 852 codes (left blank): " + codeList(c.missing));
        writeOutputFile(o.output, naming(o.output, [&] { return encodeFontSpp(c.font, o.methodChoice()); }));
        return;
    }
    if (o.inputs.size() != 1) fail("font: give FONT.spp (to make a sheet) or --from-psf FONT.psf");
    const Font font = fromFile(o.inputs[0], [](const Bytes& b) { return decodeFontSpp(b); });
    if (font.rowCount == 0) fail(o.inputs[0] + ": the font has no rows");
    Font sheetFont = font;
    if (o.slant) slantFont(sheetFont);
    writePngOutput(o.output, fontSheet(sheetFont));
}

}  // namespace

void addImageCommands(CLI::App& app) {
    // As the commands share these options, --from and --from-psf can use the same field; the
    // callback that runs gives it its meaning.
    auto o = std::make_shared<Options>();

    CLI::App* palette = app.add_subcommand(
        "palette", "A \"Palette\" file as a 16 x 16 swatch PNG, or a palette file made from an indexed PNG or a GIMP .gpl");
    // Not marked as required, since --from can take its place; paletteCommand checks that one of
    // the two was given.
    palette->add_option("FILE", o->inputs, "the palette file (FILE.spp) to show");
    palette->add_option("--from", o->from, "make a palette file from this indexed PNG's palette or GIMP palette (.gpl)");
    palette->add_option("-o,--output", o->output, "the PNG (from FILE.spp) or the palette file (with --from)")->required();
    addMethodOption(palette, o);
    palette->callback([o] { paletteCommand(*o); });

    CLI::App* picture = app.add_subcommand(
        "picture", "A PNG to a \"Graphics 8-bit\" picture file (its palette to 6-bit; true colour converted), or back");
    picture->add_option("IN", o->inputs, "IN.png (to make a picture file) or IN.spp (to make a PNG)")->required();
    picture->add_option("-o,--output", o->output, "the picture file or the PNG")->required();
    addMethodOption(picture, o);
    addColourOptions(picture, o, kDefaultPictureColours, true);
    picture->callback([o] { pictureCommand(*o); });

    CLI::App* sprites = app.add_subcommand(
        "sprites", "PNGs to a \"Sprites 8-bit\" file (in the given order; true colour converted to one palette), or a "
                   "sprite file to a folder of PNGs");
    sprites->add_option("IN", o->inputs, "IN1.png IN2.png ... (to make a sprite file) or one IN.spp (to unpack it)")->required();
    sprites->add_option("-o,--output", o->output, "the sprite file, or the folder for sprite-NN.png")->required();
    sprites->add_option("--palette", o->palette,
                        "making: also write the PNGs' palette as this \"Palette\" file; unpacking: the palette file to "
                        "colour the PNGs with (a grey ramp without one)");
    addMethodOption(sprites, o);
    addColourOptions(sprites, o, kDefaultSpriteColours, false);
    sprites->callback([o] { spritesCommand(*o); });

    CLI::App* font = app.add_subcommand(
        "font", "A PSF console font to a \"Font 8xXX\" file in code page 852, or a font file to a sheet of its 256 glyphs");
    font->add_option("FILE", o->inputs, "the font file (FILE.spp) to show as a sheet");
    font->add_option("--from-psf", o->from, "make a font file from this PSF1/PSF2 font (.psf or .psf.gz, 8 pixels wide, "
                                            "1 to 16 rows, with a Unicode table)");
    font->add_option("--codepage", o->codepage, "the code page of the font file (only 852, the reader's)")
        ->check(CLI::IsMember({852}));
    // When absent the field stays empty and fontCommand keeps the order that readPsf delivered.
    font->add_option("--glyph-order", o->glyphOrder,
                     "take the PSF's glyphs as being in this order instead of its Unicode table (for fonts without one)")
        ->check(CLI::IsMember({"iso8859-2"}));
    font->add_flag("--slant", o->slant, "shear the rows into an italic (for ITALICS.SPP)");
    font->add_option("-o,--output", o->output, "the font file (with --from-psf) or the sheet PNG")->required();
    addMethodOption(font, o);
    font->callback([o] { fontCommand(*o); });
}

}  // namespace kalmir::tools
