/*
 * Checks OverlayRenderer, which loads a picture file and paints it onto a QPainter at an offset,
 * leaving pixels of the key colour unpainted. Each test saves a generated picture as a BMP in a
 * temporary directory and passes its path to show. It then paints onto a fresh 40 x 30 canvas
 * filled with kBackground, so any pixel the overlay does not cover still reads kBackground. The
 * cases cover colour keying, clipping at negative offsets, keying by the top-left pixel, the order
 * of show, place, hide and switching off, and the quiet refusal of unreadable files.
 */
#include "preview/overlay_renderer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

namespace tarn::preview {
namespace {

constexpr QRgb kBackground = 0xff202020;
constexpr QRgb kKey = 0xff00ff00;  // colour key 0x0000FF00
// The value passed to show and place as the colour key; kKey is the painted pixel value it is
// expected to match.
constexpr uint32_t kKeyRef = 0x0000ff00u;

// A 6 x 4 picture: every pixel its own colour, the key colour on the diagonal.
QImage picture(QRgb tint) {
    // Off the diagonal each pixel is the tint with 40·x in the green byte and 60·y in the blue
    // byte, so no two pixels match and none equals kKey under a tint with a nonzero red byte; with
    // tint 0xffa00000, pixel (2, 1) is 0xffa0503c.
    QImage img(6, 4, QImage::Format_RGB32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            img.setPixel(x, y, x == y ? kKey : (tint | uint32_t(x * 40) << 8 | uint32_t(y * 60)));
    return img;
}

struct OverlayFixture : ::testing::Test {
    QTemporaryDir dir;
    // Writes img as a BMP under the temporary directory and returns the path as a std::string for
    // show; a failed save fails the test but still returns the path.
    std::string save(const QImage& img, const char* name) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        EXPECT_TRUE(img.save(path, "BMP"));
        return path.toStdString();
    }
    // A fresh canvas on each call, so nothing painted in an earlier state can leak into the
    // result.
    static QImage painted(const OverlayRenderer& r) {
        QImage canvas(40, 30, QImage::Format_RGB32);
        canvas.fill(kBackground);
        QPainter p(&canvas);
        r.paint(p);
        return canvas;
    }
};

TEST_F(OverlayFixture, PictureAtOffsetWithKeyColourTransparent) {
    const QImage pic = picture(0xffa00000);
    OverlayRenderer r;
    ASSERT_TRUE(r.show(save(pic, "a.bmp"), {10, 5}, kKeyRef, true));
    const QImage out = painted(r);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            // The 6 x 4 picture at offset (10, 5) covers canvas columns 10 to 15 and rows 5 to 8.
            const bool inside = x >= 10 && x < 16 && y >= 5 && y < 9;
            // Diagonal pixels carry kKey; for example, canvas (12, 7) is picture (2, 2) and must
            // stay background.
            const bool keyed = inside && x - 10 == y - 5;
            const QRgb want = inside && !keyed ? pic.pixel(x - 10, y - 5) : kBackground;
            ASSERT_EQ(out.pixel(x, y), want) << x << "," << y;
        }
}

TEST_F(OverlayFixture, NegativeOffsetsClipAndNoColourKeysTheTopLeftPixel) {
    QImage pic = picture(0xffa00000);
    // Gives pixel (5, 3) the top-left colour, so keying by the top-left pixel must hide it as
    // well.
    pic.setPixel(0, 0, 0xff123456);
    pic.setPixel(5, 3, 0xff123456);
    OverlayRenderer r;
    // With kNoColour the colour of the top-left pixel serves as the key in place of kKeyRef.
    ASSERT_TRUE(r.show(save(pic, "a.bmp"), {-2, -1}, OverlayRenderer::kNoColour, true));
    const QImage out = painted(r);
    // The offset (-2, -1) clips two columns and one row, so canvas (0, 0) shows picture (2, 1).
    EXPECT_EQ(out.pixel(0, 0), pic.pixel(2, 1));
    EXPECT_EQ(out.pixel(3, 2), kBackground) << "pixel (5,3) has the top-left colour";
    EXPECT_EQ(out.pixel(1, 1), pic.pixel(3, 2)) << "the green diagonal is not keyed now";
    // Canvas column 4 would be picture column 6, which lies past the 6-pixel width.
    EXPECT_EQ(out.pixel(4, 0), kBackground);
}

TEST_F(OverlayFixture, SecondShowKeepsTheFirstPictureAndSwitchOffForgetsIt) {
    const QImage first = picture(0xffa00000);
    // Mirrored left to right, so its pixel (1, 0) differs from first's and tells which picture was
    // painted.
    const QImage second = picture(0xff0000a0).mirrored(true, false);
    OverlayRenderer r;
    EXPECT_TRUE(r.show("", {}, 0, false)) << "switching off an empty renderer succeeds";
    EXPECT_FALSE(r.loaded());
    ASSERT_TRUE(r.show(save(first, "a.bmp"), {0, 0}, kKeyRef, true));
    // While a picture is loaded, a further show is refused and the offset it carries is not
    // applied.
    EXPECT_FALSE(r.show(save(second, "b.bmp"), {20, 20}, kKeyRef, true));
    QImage out = painted(r);
    EXPECT_EQ(out.pixel(1, 0), first.pixel(1, 0));
    EXPECT_EQ(out.pixel(21, 20), kBackground) << "not moved by the refused show";

    EXPECT_TRUE(r.place({20, 20}, kKeyRef)) << "position updates move it";
    out = painted(r);
    EXPECT_EQ(out.pixel(21, 20), first.pixel(1, 0));
    r.hide();
    EXPECT_EQ(painted(r).pixel(21, 20), kBackground);
    EXPECT_TRUE(r.place({20, 20}, kKeyRef)) << "the next position update shows it again";
    EXPECT_EQ(painted(r).pixel(21, 20), first.pixel(1, 0));

    EXPECT_TRUE(r.show("", {}, 0, false));
    EXPECT_FALSE(r.loaded());
    EXPECT_EQ(painted(r).pixel(21, 20), kBackground);
    // With nothing loaded there is no picture to move, so place returns false.
    EXPECT_FALSE(r.place({0, 0}, kKeyRef));
    ASSERT_TRUE(r.show(save(second, "b.bmp"), {0, 0}, kKeyRef, true)) << "a new picture after switching off";
    EXPECT_EQ(painted(r).pixel(1, 0), second.pixel(1, 0));
}

TEST_F(OverlayFixture, UnreadableFilesShowNothingSilently) {
    QFile garbage(dir.filePath("bad.bmp"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("BM this is not a picture");
    garbage.close();
    QImage png = picture(0xffa00000);
    const QString pngPath = dir.filePath("pic.png");
    ASSERT_TRUE(png.save(pngPath, "PNG"));
    // A missing file, a file with a BMP signature but no picture, a valid PNG and an empty path
    // must each fail without output.
    for (const std::string& file : {dir.filePath("missing.bmp").toStdString(), garbage.fileName().toStdString(),
                                    pngPath.toStdString(), std::string()}) {
        OverlayRenderer r;
        // Captures stderr so the test can require that a failed load prints nothing.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(r.show(file, {0, 0}, kKeyRef, true)) << file;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << file;
        EXPECT_FALSE(r.loaded());
        EXPECT_EQ(painted(r).pixel(0, 0), kBackground);
    }
}

}  // namespace
}  // namespace tarn::preview
