/*
 * Runs prepare_image on local files and checks the derivative it writes (size, orientation,
 * colours, type and file name) as well as the messages for input it refuses. Source images are
 * built in memory by the fixtures, written to a temporary directory and handed to prepare or
 * rejection; the written file is then decoded again so that its pixels can be sampled. An
 * environment variable puts the cache in the same directory, which lets the tests list what was
 * stored. The tests at the end call the helpers for type detection, cache location and destination
 * names directly, without the fixture.
 */
#include "core/images/image_pipeline.h"

#include "image_fixtures.h"
#include "support/temp_dir.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace kestrova {
namespace {

using test::ScopedEnv;
using test::TempDir;

// Local files only; a download here would be a fault.
class NoNetwork : public HttpClient {
public:
    HttpResponse send(const HttpRequest& request) override {
        // ADD_FAILURE records the failure and carries on, which FAIL could not do here because it
        // returns without a value.
        ADD_FAILURE() << "unexpected download of " << request.url.toStdString();
        return {};
    }
};

class ImagePipelineTest : public ::testing::Test {
protected:
    void SetUp() override { test::init_vips(); }

    QString cache() const { return tmp.file(QStringLiteral("cache")); }
    // Sources go under src/, beside the cache folder and not in it, so they never appear in
    // cache_files.
    QString write(const QString& name, const QByteArray& bytes) { return tmp.write(QStringLiteral("src/") + name, bytes); }
    PreparedImage prepare(const QString& path, const QString& destination = {}) {
        return prepare_image(path, destination, net);
    }
    // Runs prepare_image and returns the rejection message (empty when it was accepted).
    QString rejection(const QString& path) {
        try {
            prepare(path);
        } catch (const ImageNormalizationError& e) {
            // The kind is checked on each rejection, so the tests that use this helper need to
            // compare only the message.
            EXPECT_EQ(e.kind(), QStringLiteral("ImageNormalizationError"));
            return e.message();
        }
        return {};
    }
    // Sorted by name so that the result can be compared with a sorted list. A missing folder gives
    // an empty list, which also passes as nothing written.
    QStringList cache_files() const { return QDir(cache()).entryList(QDir::Files, QDir::Name); }

    TempDir tmp;
    // Uses tmp while it is being built, so it has to be declared after it.
    ScopedEnv env{"KESTROVA_PUBLIC_IMAGE_CACHE", tmp.file(QStringLiteral("cache")).toUtf8()};
    NoNetwork net;
};

TEST_F(ImagePipelineTest, ShrinksOnlyWhatExceedsTheLimitKeepingTheRatio) {
    struct Case {
        int w, h, want_w, want_h;
    };
    // The longer side is brought to 4096 and the other follows: 6000x3000 is scaled by 4096/6000,
    // and 3000 * 4096 / 6000 = 2048. The 4097 square is a single pixel over, the 4096x50 strip
    // sits right on the limit and must keep its size.
    const Case cases[] = {
        {6000, 3000, 4096, 2048},  // wide photo
        {3000, 6000, 2048, 4096},  // tall photo
        {4097, 4097, 4096, 4096},
        {100, 100, 100, 100},      // small: never enlarged
        {4096, 50, 4096, 50},      // exactly at the limit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        const QByteArray bytes = test::jpeg_bytes(test::solid(c.w, c.h, {30, 120, 200}));
        const QString path = write(QStringLiteral("p%1x%2.jpg").arg(c.w).arg(c.h), bytes);
        const PreparedImage p = prepare(path);
        EXPECT_EQ(p.width, c.want_w);
        EXPECT_EQ(p.height, c.want_h);
        EXPECT_EQ(p.output_mime, QStringLiteral("image/jpeg"));
        EXPECT_EQ(p.strategy, QStringLiteral("orientation + RGB JPEG normalization"));
        // The file is decoded again, so the size is checked in what was really written and not
        // just in the returned fields.
        const vips::VImage out = test::load_file(p.output_path);
        EXPECT_EQ(out.width(), c.want_w);
        EXPECT_EQ(out.height(), c.want_h);
        EXPECT_EQ(out.bands(), 3);
        // Band 2 is blue, 200 in the source; the margin of 4 leaves room for JPEG loss.
        EXPECT_NEAR(test::sample(out, 2, c.want_w / 2, c.want_h / 2), 200, 4);
    }
}

TEST_F(ImagePipelineTest, DescribesTheDerivativeItWrote) {
    const QByteArray bytes = test::jpeg_bytes(test::solid(64, 48, {10, 20, 30}));
    const QString path = write(QStringLiteral("a.jpg"), bytes);
    const QString padded = QStringLiteral("  ") + path + QStringLiteral("\n");
    const PreparedImage p = prepare(padded, QStringLiteral("  Main   WEBSITE "));

    // The fingerprint is the SHA-256 of the source file's bytes as stored, before any decoding,
    // and it also names the derivative.
    const QString sha = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(p.source_fingerprint, sha);
    EXPECT_EQ(p.source_reference, padded);  // exactly as passed in
    EXPECT_EQ(p.output_path, QDir(cache()).filePath(sha + QStringLiteral(".jpg")));
    EXPECT_EQ(p.output_size, QFileInfo(p.output_path).size());
    // The destination is trimmed, lower-cased and has its inner runs of spaces folded into one.
    EXPECT_EQ(p.destination_key, QStringLiteral("main website"));
    EXPECT_FALSE(p.reused_accepted_transform);
    QStringList expected{QStringLiteral("accepted_transformations.json"), sha + QStringLiteral(".jpg")};
    // A hash may sort before or after the registry's name depending on its first digits, so the
    // expected order cannot be written down in advance.
    expected.sort();
    EXPECT_EQ(cache_files(), expected);

    // The same bytes under another name map to the same derivative.
    const PreparedImage again = prepare(write(QStringLiteral("copy.jpeg"), bytes));
    EXPECT_EQ(again.output_path, p.output_path);
    // Still the registry and one derivative: the name of the source file plays no part in the name
    // of the output.
    EXPECT_EQ(cache_files().size(), 2);
}

TEST_F(ImagePipelineTest, AppliesTheExifOrientation) {
    // Upright: 20 wide, 40 tall, red on top, blue below. Stored turned a quarter to the
    // left with orientation 6 ("rotate 90 clockwise to show").
    const vips::VImage upright =
        test::two_colour(40, 20, 20, {220, 0, 0}, {0, 0, 220}).rot(VIPS_ANGLE_D90);
    // The 40x20 picture has red on its left half; a quarter turn clockwise carries that half to
    // the top and makes the picture 20 wide and 40 tall.
    ASSERT_EQ(upright.width(), 20);
    const double top_red = test::sample(upright, 0, 9, 5);
    ASSERT_GT(top_red, 150) << "fixture: red must be on top once upright";
    // Three more quarter turns clockwise undo the first, so the stored pixels are 40x20 again with
    // red on the left. The copy gives the tag below an image header of its own.
    vips::VImage stored = upright.rot(VIPS_ANGLE_D270).copy();
    stored.set(VIPS_META_ORIENTATION, 6);
    const QString path = write(QStringLiteral("sideways.jpg"), test::jpeg_bytes(stored));
    // Makes sure the JPEG encoder kept the tag. Without it the pipeline would have nothing to
    // apply, and the checks below would blame the wrong code.
    ASSERT_EQ(test::load_file(path).get_int(VIPS_META_ORIENTATION), 6);

    const PreparedImage p = prepare(path);
    // The stored picture is 40 wide, so a width of 20 already shows that the turn was applied
    // before the size was reported.
    EXPECT_EQ(p.width, 20);
    EXPECT_EQ(p.height, 40);
    const vips::VImage out = test::load_file(p.output_path);
    EXPECT_EQ(out.width(), 20);
    EXPECT_EQ(out.height(), 40);
    EXPECT_GT(test::sample(out, 0, 9, 5), 150);   // red on top
    EXPECT_LT(test::sample(out, 2, 9, 5), 60);
    // Red fills rows 0 to 19 and blue rows 20 to 39, so row 33 lies well inside the blue half.
    EXPECT_GT(test::sample(out, 2, 9, 33), 150);  // blue below
    // The derivative carries no orientation of its own any more.
    EXPECT_TRUE(out.get_typeof(VIPS_META_ORIENTATION) == 0 || out.get_int(VIPS_META_ORIENTATION) == 1);
}

TEST_F(ImagePipelineTest, ChoosesPngWheneverTheImageHasAnAlphaBand) {
    // draw_rect changes pixels in place, so the image first needs memory of its own.
    vips::VImage rgba_with_hole = test::solid(8, 8, {200, 10, 10, 255}).copy_memory();
    // One fully transparent pixel in the top left corner; the rest stays opaque.
    rgba_with_hole.draw_rect({0, 0, 0, 0}, 0, 0, 1, 1);
    const vips::VImage rgba_opaque = test::solid(8, 8, {200, 10, 10, 255});
    const vips::VImage rgb = test::solid(8, 8, {200, 10, 10});
    // Two bands, grey and alpha. The fixture marks its images as sRGB, so the interpretation has
    // to be set again for the bands to be read that way.
    const vips::VImage grey_alpha_opaque =
        test::solid(8, 8, {90, 255}).copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W));
    const vips::VImage deep_rgba_opaque =
        test::solid(8, 8, {50000, 1000, 1000, 65535})
            .cast(VIPS_FORMAT_USHORT)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16));

    struct Case {
        const char* name;
        QByteArray bytes;
        const char* mime;
    };
    // What counts is whether the format declares transparency, not whether a pixel uses it.
    // plain.gif and unused_transparent_index.gif are encoded from the same opaque picture, yet
    // only the one with its transparency flag cleared becomes a JPEG. The palette PNG follows the
    // same rule through its tRNS entry.
    const Case cases[] = {
        {"hole.png", test::png_bytes(rgba_with_hole), "image/png"},
        // An alpha band is transparency even when every pixel is opaque.
        {"opaque_rgba.png", test::png_bytes(rgba_opaque), "image/png"},
        {"opaque_grey_alpha.png", test::png_bytes(grey_alpha_opaque), "image/png"},
        {"opaque_deep_rgba.png", test::png_bytes(deep_rgba_opaque), "image/png"},
        {"plain.png", test::png_bytes(rgb), "image/jpeg"},
        {"transparent.gif", test::gif_bytes(rgba_with_hole), "image/png"},
        {"plain.gif", test::without_gif_transparency(test::gif_bytes(rgb)), "image/jpeg"},
        {"unused_transparent_index.gif", test::gif_bytes(rgb), "image/png"},
        {"palette_trns.png", test::palette_png_with_unused_transparent_entry(), "image/png"},
        {"hole.webp", test::webp_bytes(rgba_with_hole), "image/png"},
        {"plain.webp", test::webp_bytes(rgb), "image/jpeg"},
        {"grey.png", test::png_bytes(test::solid(8, 8, {90}).copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W))), "image/jpeg"},
        {"cmyk.jpg", test::jpeg_bytes(test::solid(8, 8, {0, 200, 200, 0}).copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_CMYK))), "image/jpeg"},
        {"tagged.jpg", test::blob_bytes(rgb.jpegsave_buffer(vips::VImage::option()->set("profile", "srgb"))), "image/jpeg"},
        {"deep.png", test::png_bytes(test::solid(8, 8, {50000, 1000, 1000}).cast(VIPS_FORMAT_USHORT).copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16))), "image/jpeg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PreparedImage p = prepare(write(QString::fromLatin1(c.name), c.bytes));
        EXPECT_EQ(p.output_mime, QString::fromLatin1(c.mime));
        const vips::VImage out = test::load_file(p.output_path);
        // Output is 8 bits per band whatever the depth of the source.
        EXPECT_EQ(out.format(), VIPS_FORMAT_UCHAR);
        if (p.output_mime == QLatin1String("image/png")) {
            EXPECT_TRUE(p.output_path.endsWith(QLatin1String(".png")));
            EXPECT_EQ(p.strategy, QStringLiteral("orientation + RGBA/RGB PNG normalization"));
            // Four bands even for the grey and alpha source, so its single grey band must be
            // expanded to RGB.
            EXPECT_EQ(out.bands(), 4);
        } else {
            EXPECT_TRUE(p.output_path.endsWith(QLatin1String(".jpg")));
            // The grey source has one band and the CMYK source four; both must end up as plain
            // RGB.
            EXPECT_EQ(out.bands(), 3);
        }
    }
}

TEST_F(ImagePipelineTest, KeepsTransparentPixelsTransparentWhenShrinking) {
    // Half transparent, half opaque green: shrinking must neither lose the alpha nor
    // bleed colour from transparent pixels.
    vips::VImage image = test::two_colour(8200, 100, 4100, {255, 0, 255, 0}, {0, 200, 0, 255});
    const PreparedImage p = prepare(write(QStringLiteral("wide.png"), test::png_bytes(image)));
    EXPECT_EQ(p.output_mime, QStringLiteral("image/png"));
    EXPECT_EQ(p.width, 4096);
    // Scaling 8200 to 4096 turns 100 rows into 100 * 4096 / 8200 = 49.95, which is rounded to 50.
    EXPECT_EQ(p.height, 50);
    const vips::VImage out = test::load_file(p.output_path);
    EXPECT_LT(test::sample(out, 3, 100, 20), 5);    // transparent side stays transparent
    EXPECT_GT(test::sample(out, 3, 4000, 20), 250);
    EXPECT_NEAR(test::sample(out, 1, 4000, 20), 200, 3);
    // The colour border moves from column 4100 to 2048, so this window lies 12 pixels inside the
    // green half. Red from the transparent magenta would show up here if colours were mixed
    // without regard to alpha.
    EXPECT_LT(test::sample(out, 0, 2060, 20), 40);  // no magenta fringe near the edge
}

TEST_F(ImagePipelineTest, UsesTheFirstFrameOfAnAnimation) {
    // Two frames stacked, as libvips writes animations: red, then blue.
    vips::VImage frames = test::solid(10, 10, {220, 0, 0}).join(test::solid(10, 10, {0, 0, 220}), VIPS_DIRECTION_VERTICAL).copy();
    // Tells the encoder to cut the 10x20 strip into two frames of 10 rows; without it the GIF
    // would hold one tall picture.
    frames.set("page-height", 10);
    const PreparedImage p = prepare(write(QStringLiteral("anim.gif"), test::gif_bytes(frames)));
    EXPECT_EQ(p.width, 10);
    // A height of 20 would mean that both frames had been taken as one image.
    EXPECT_EQ(p.height, 10);
    EXPECT_GT(test::sample(test::load_file(p.output_path), 0, 4, 4), 150);
}

TEST_F(ImagePipelineTest, RejectsBytesThatAreNoRasterImageNamingBothTypes) {
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* message;
    };
    // The declared type comes from the extension and the detected one from the bytes, which is why
    // image.png with SVG inside is reported with two different types. SVG is recognised but still
    // refused, as it is not a raster format, even when both types agree.
    const Case cases[] = {
        {"photo.jpg", "just some text, not a picture\n",
         "The selected file is not a supported raster image (declared image/jpeg, detected application/octet-stream)."},
        {"logo.svg", "\n  <svg xmlns=\"http://www.w3.org/2000/svg\"/>",
         "The selected file is not a supported raster image (declared image/svg+xml, detected image/svg+xml)."},
        {"image.png", "<svg/>",
         "The selected file is not a supported raster image (declared image/png, detected image/svg+xml)."},
        {"noext", "",
         "The selected file is not a supported raster image (declared application/octet-stream, detected application/octet-stream)."},
        {"old.bmp", "BM\x36\0\0\0",
         "The selected file is not a supported raster image (declared image/bmp, detected application/octet-stream)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rejection(write(QString::fromLatin1(c.name), c.bytes)), QString::fromLatin1(c.message));
    }
    EXPECT_TRUE(cache_files().isEmpty());
}

TEST_F(ImagePipelineTest, RejectsDamagedAndOversizedPixelsBeforeWritingAnything) {
    const QByteArray jpeg = test::jpeg_bytes(test::two_colour(300, 200, 150, {250, 0, 0}, {0, 0, 250}));
    const QByteArray png = test::png_bytes(test::two_colour(300, 200, 150, {250, 0, 0}, {0, 0, 250}));
    const QString prefix = QStringLiteral("The image bytes could not be decoded safely: ");
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // These begin with a valid JPEG or PNG signature, so they pass type detection and have to fail
    // in the decoding step. A file cut in half must be refused, not completed with blank rows. The
    // last one announces 100000 * 100000 pixels but carries only a few bytes of data.
    const Case cases[] = {
        {"cut.jpg", jpeg.left(jpeg.size() / 2)},
        {"cut.png", png.left(png.size() / 2)},
        {"header_only.jpg", QByteArray("\xFF\xD8\xFF\xE0", 4)},
        {"bomb.png", test::png_claiming(100000, 100000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString message = rejection(write(QString::fromLatin1(c.name), c.bytes));
        // Only the start is compared, because the text after it depends on the kind of damage.
        EXPECT_TRUE(message.startsWith(prefix)) << message.toStdString();
        EXPECT_GT(message.size(), prefix.size()) << "the library's description follows";
    }
    // The bomb is refused by its announced size, not by running out of memory.
    const QString bomb = rejection(write(QStringLiteral("bomb2.png"), test::png_claiming(20000, 9000)));
    // 20000 * 9000 = 180000000, only slightly above the limit, so the message must come from
    // comparing the announced size.
    EXPECT_EQ(bomb, prefix + QStringLiteral("Image size (180000000 pixels) exceeds limit of 178956970 pixels."));
    EXPECT_TRUE(cache_files().isEmpty());
}

TEST_F(ImagePipelineTest, RejectsMissingAndOversizedFiles) {
    const QString missing = QStringLiteral("The image file does not exist.");
    EXPECT_EQ(rejection(tmp.file(QStringLiteral("nope.jpg"))), missing);
    EXPECT_EQ(rejection(tmp.path()), missing);  // a folder
    // A path of nothing but spaces is reported like a missing file, with no message of its own.
    EXPECT_EQ(rejection(QStringLiteral("   ")), missing);

    // Sparse files: measured, never read.
    const QString at_limit = write(QStringLiteral("at_limit.jpg"), "\xFF\xD8\xFF");
    ASSERT_TRUE(QFile::resize(at_limit, MAX_DOWNLOAD_BYTES));
    // Growing the file keeps its JPEG signature in front, so at exactly the limit it passes the
    // size and type checks and fails only in the decoder.
    EXPECT_TRUE(rejection(at_limit).startsWith(QLatin1String("The image bytes could not be decoded safely: ")));
    const QString big = write(QStringLiteral("big.jpg"), "\xFF\xD8\xFF");
    ASSERT_TRUE(QFile::resize(big, MAX_DOWNLOAD_BYTES + 1));
    // One byte more changes the message, which shows that the size is judged before decoding is
    // tried.
    EXPECT_EQ(rejection(big), QStringLiteral("The image file is larger than the safe input limit."));
    EXPECT_TRUE(cache_files().isEmpty());
}

TEST(ImageTypes, DetectsTheTypeFromTheBytesOnly) {
    struct Case {
        QByteArray bytes;
        const char* mime;
    };
    // Near misses sit beside the real signatures: JPEG needs its third byte, PNG all eight, and
    // GIF only the versions 87a and 89a. WebP needs both RIFF and the WEBP mark at offset 8, while
    // the length between them is not compared with the data: 16 is accepted in a 12-byte input.
    // SVG may follow white space but not an XML declaration. Explicit lengths keep the zero bytes,
    // at which a plain literal would end.
    const Case cases[] = {
        {QByteArray("\xFF\xD8\xFF\xDB", 4), "image/jpeg"},
        {QByteArray("\xFF\xD8", 2), "application/octet-stream"},
        {QByteArray("\x89PNG\r\n\x1A\n", 8), "image/png"},
        {QByteArray("\x89PNG\r\n", 6), "application/octet-stream"},
        {"GIF87a....", "image/gif"},
        {"GIF89a", "image/gif"},
        {"GIF88a", "application/octet-stream"},
        {QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp"},
        {QByteArray("RIFF\x10\0\0\0WEBP", 12), "image/webp"},
        {QByteArray("RIFF\x10\0\0\0WEB", 11), "application/octet-stream"},
        {QByteArray("RIFF\x10\0\0\0WAVE", 12), "application/octet-stream"},
        {" \t\r\n<svg width='1'>", "image/svg+xml"},
        {"<?xml version='1.0'?><svg/>", "application/octet-stream"},
        {"<html><body>", "application/octet-stream"},
        {"", "application/octet-stream"},
    };
    for (const Case& c : cases) {
        // Shown as hex on failure, since several of the inputs are not printable.
        EXPECT_EQ(detect_image_mime(c.bytes), QString::fromLatin1(c.mime)) << c.bytes.toHex().toStdString();
    }
}

TEST(ImageTypes, DeclaresTheTypeTheExtensionUsuallyDenotes) {
    // The case of the extension does not matter.
    EXPECT_EQ(declared_mime_for_path(QStringLiteral("/x/Photo.JPG")), QStringLiteral("image/jpeg"));
    EXPECT_EQ(declared_mime_for_path(QStringLiteral("a.jpeg")), QStringLiteral("image/jpeg"));
    EXPECT_EQ(declared_mime_for_path(QStringLiteral("a.png")), QStringLiteral("image/png"));
    EXPECT_EQ(declared_mime_for_path(QStringLiteral("a.gif")), QStringLiteral("image/gif"));
    EXPECT_EQ(declared_mime_for_path(QStringLiteral("a.webp")), QStringLiteral("image/webp"));
    EXPECT_EQ(declared_mime_for_path(QStringLiteral("a.svg")), QStringLiteral("image/svg+xml"));
    // Types other than images are named too, so a rejection can say what the file claims to be.
    EXPECT_EQ(declared_mime_for_path(QStringLiteral("page.html")), QStringLiteral("text/html"));
    // An unknown last extension gives the general binary type even though tar comes before it; a
    // name without an extension gives the same.
    EXPECT_EQ(declared_mime_for_path(QStringLiteral("a.tar.xyz")), QStringLiteral("application/octet-stream"));
    EXPECT_EQ(declared_mime_for_path(QStringLiteral("README")), QStringLiteral("application/octet-stream"));
}

TEST(ImageCacheRoot, FollowsTheEnvironment) {
    TempDir tmp;
    {
        ScopedEnv cache("KESTROVA_PUBLIC_IMAGE_CACHE", tmp.file(QStringLiteral("c")).toUtf8());
        // This variable names the cache folder itself, whereas the locations below get
        // KestrovaPublic/image_cache appended.
        EXPECT_EQ(image_cache_root(), tmp.file(QStringLiteral("c")));
    }
    ScopedEnv cache("KESTROVA_PUBLIC_IMAGE_CACHE", "");
    {
        ScopedEnv local("LOCALAPPDATA", tmp.path().toUtf8());
        EXPECT_EQ(image_cache_root(), tmp.file(QStringLiteral("KestrovaPublic/image_cache")));
    }
    ScopedEnv local("LOCALAPPDATA", "");
    ScopedEnv home("HOME", tmp.path().toUtf8());
    // Expected through QDir::homePath() instead of tmp, because Qt follows HOME on Unix but
    // prefers the user profile on Windows.
    EXPECT_EQ(image_cache_root(), QDir(QDir::homePath()).filePath(QStringLiteral("KestrovaPublic/image_cache")));
}

TEST(ImageDestinationKey, JoinsLowerCasedWords) {
    EXPECT_EQ(image_destination_key(QStringLiteral("Main  Website")), QStringLiteral("main website"));
    EXPECT_EQ(image_destination_key(QStringLiteral(" \tmain website\n")), QStringLiteral("main website"));
    // QString treats null and empty as equal, so either result passes.
    EXPECT_EQ(image_destination_key(QStringLiteral("   ")), QString());
    // The accented letter must come through intact while the ASCII capitals are lowered.
    EXPECT_EQ(image_destination_key(QStringLiteral("Café POS")), QStringLiteral("café pos"));
}

}  // namespace
}  // namespace kestrova
