// The marks pass over bottom-up and top-down RGB buffers.
#include "engine/marks.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <atomic>
#include <thread>
#include <vector>

namespace tarn::engine {
namespace {

// The fields follow the buffer's byte order: blue, green, red.
struct Bgr {
    uint8_t b, g, r;
    bool operator==(const Bgr&) const = default;
};
constexpr Bgr kBackground{10, 20, 30};

// An RGB buffer whose every pixel is distinct, so that a misplaced copy shows.
struct Frame {
    int width, height;
    bool topDown;
    std::vector<uint8_t> bytes;

    Frame(int w, int h, bool td = false) : width(w), height(h), topDown(td), bytes(size_t(w) * h * 3) {
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + i / 3);
    }
    // Every pixel is set to kBackground, so expectIconAt can check transparent icon pixels against
    // it.
    static Frame plain(int w, int h, bool td = false) {
        Frame f(w, h, td);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) f.set(x, y, kBackground);
        return f;
    }
    // Picture coordinates: row 0 at the top of the shown picture.
    size_t offset(int x, int y) const {
        // A bottom-up buffer stores picture row y at buffer row height - 1 - y. For a height of
        // 48, picture row 0 is buffer row 47.
        const int row = topDown ? y : height - 1 - y;
        // Rows are packed at width * 3 bytes with no padding. Widths 30 and 7 depend on this.
        return (size_t(row) * width + x) * 3;
    }
    uint8_t* at(int x, int y) { return bytes.data() + offset(x, y); }
    Bgr get(int x, int y) const {
        const uint8_t* p = bytes.data() + offset(x, y);
        return {p[0], p[1], p[2]};
    }
    void set(int x, int y, Bgr c) {
        uint8_t* p = at(x, y);
        p[0] = c.b;
        p[1] = c.g;
        p[2] = c.r;
    }
    void pass(Marks& m) { m.pass(bytes.data(), width, height, topDown); }
};

// Conversion to ARGB32 lets qAlpha read a real alpha value whatever the file's own format. The
// image is null if the icon resource is not loaded.
QImage icon(const char* name) {
    QImage i(QString(":/icons/") + name);
    return i.convertToFormat(QImage::Format_ARGB32);
}

// Checks every opaque pixel of the icon and every fully transparent one at
// corner (x0, y0) of a plain frame; returns how many opaque pixels matched.
int expectIconAt(Frame& f, const QImage& ic, int x0, int y0) {
    int opaque = 0;
    for (int iy = 0; iy < ic.height(); ++iy)
        for (int ix = 0; ix < ic.width(); ++ix) {
            const int x = x0 + ix, y = y0 + iy;
            // Pixels that fall outside the frame are skipped, so an icon that is clipped is
            // checked only where it is visible.
            if (x < 0 || y < 0 || x >= f.width || y >= f.height) continue;
            const QRgb p = ic.pixel(ix, iy);
            // Partly transparent pixels (alpha 1 to 254) are not checked, because their blended
            // value is not fixed here.
            if (qAlpha(p) == 255) {
                EXPECT_EQ(f.get(x, y), (Bgr{uint8_t(qBlue(p)), uint8_t(qGreen(p)), uint8_t(qRed(p))}))
                    << "icon pixel " << ix << "," << iy;
                ++opaque;
            } else if (qAlpha(p) == 0) {
                EXPECT_EQ(f.get(x, y), kBackground) << "icon pixel " << ix << "," << iy;
            }
        }
    return opaque;
}

TEST(MarksIcons, AreThirtyTwoSquareWithTransparentAndOpaqueParts) {
    Marks marks;  // brings the icons' resource in
    for (const char* name : {"cursor_mark.png", "cross_mark.png"}) {
        const QImage i = icon(name);
        ASSERT_FALSE(i.isNull()) << name;
        EXPECT_EQ(i.size(), QSize(Marks::kIconSize, Marks::kIconSize));
        // The bottom-right pixel must be fully transparent.
        EXPECT_EQ(qAlpha(i.pixel(31, 31)), 0) << name;
        int opaque = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) opaque += qAlpha(i.pixel(x, y)) == 255;
        // More than 40 opaque pixels is the same bar the drawing tests use to show that an icon
        // was stamped.
        EXPECT_GT(opaque, 40) << name;
    }
}

// The cursor icon goes with its top-left corner at the cursor, for both buffer orientations.
TEST(MarksPass, CursorStampedWithItsCornerAtTheCursor) {
    for (bool topDown : {false, true}) {
        SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
        Marks marks;
        marks.setCursorMode(true);
        marks.setCursor({10, 5});
        EXPECT_TRUE(marks.flag()) << "placing the cursor sets the flag";
        Frame f = Frame::plain(64, 48, topDown);
        f.pass(marks);
        EXPECT_GT(expectIconAt(f, icon("cursor_mark.png"), 10, 5), 40);
        // (5, 40) lies outside the icon's area, x 10 to 41 and y 5 to 36, so it stays background.
        EXPECT_EQ(f.get(5, 40), kBackground);
    }
}

// A cross icon is centred on its point, so its corner is 16 pixels (half of 32) up and left of the
// click.
TEST(MarksPass, FiftyCrossPointsCentredOnTheClicksAndTheFiftyFirstIgnored) {
    Marks marks;
    marks.setCrossMode(true);
    std::vector<MarkPoint> clicks;
    // kMaxCrossPoints points on a 10 by 5 grid, 40 pixels apart, from (20, 20) to (380, 180).
    for (int i = 0; i < Marks::kMaxCrossPoints; ++i) clicks.push_back({20 + 40 * (i % 10), 20 + 40 * (i / 10)});
    for (const MarkPoint& p : clicks) EXPECT_TRUE(marks.addCrossPoint(p));
    // Once the list is full, addCrossPoint returns false and the count stays at 50.
    EXPECT_FALSE(marks.addCrossPoint({380, 260}));
    EXPECT_EQ(marks.crossPointCount(), 50);
    EXPECT_TRUE(marks.flag());

    Frame f = Frame::plain(400, 300);
    f.pass(marks);
    const QImage cross = icon("cross_mark.png");
    for (const MarkPoint& p : clicks) {
        SCOPED_TRACE(testing::Message() << "click " << p.x << "," << p.y);
        EXPECT_GT(expectIconAt(f, cross, p.x - 16, p.y - 16), 40);
    }
    // The area the 51st icon would cover: 380 - 16 = 364 to 395, and 260 - 16 = 244 to 275.
    for (int y = 244; y < 276; ++y)
        for (int x = 364; x < 396; ++x) ASSERT_EQ(f.get(x, y), kBackground) << "the 51st point was drawn";

    // Turning cross mode off discards the points, so turning it on again draws nothing.
    marks.setCrossMode(false);
    EXPECT_EQ(marks.crossPointCount(), 0);
    marks.setCrossMode(true);
    Frame again = Frame::plain(400, 300);
    again.pass(marks);
    EXPECT_EQ(again.bytes, Frame::plain(400, 300).bytes) << "switching the mode off forgot the points";
}

// The icon for (0, 0) starts at (-16, -16), so only its bottom-right quarter shows. The icon for
// (63, 47) is cut at the right and bottom edges.
TEST(MarksPass, IconsClipAtThePictureEdges) {
    Marks marks;
    marks.setCrossMode(true);
    marks.addCrossPoint({0, 0});
    marks.addCrossPoint({63, 47});
    Frame f = Frame::plain(64, 48);
    f.pass(marks);
    const QImage cross = icon("cross_mark.png");
    EXPECT_GT(expectIconAt(f, cross, -16, -16), 0);
    EXPECT_GT(expectIconAt(f, cross, 47, 31), 0);
}

struct Painted {
    int calls = 0;
    QRect rect;
    QColor colour;
};

// Matches the mask callback's (void*, void*) form. The first argument is the QPainter and the
// second the user value given with setMaskCallback.
void paintRect(void* painter, void* user) {
    auto* p = static_cast<QPainter*>(painter);
    auto* u = static_cast<Painted*>(user);
    ++u->calls;
    p->fillRect(u->rect, u->colour);
}

// The rectangle (2, 3, 4, 5) covers x 2 to 5 and y 3 to 7 in picture coordinates, for either
// buffer orientation. QColor(200, 100, 50) lands as the bytes 50, 100, 200.
TEST(MarksPass, MaskCallbackPaintsInPictureCoordinates) {
    struct Case {
        int width, height;
        bool topDown;
    };
    // 30 and 7 wide: rows of 90 and 21 bytes, shorter than the painter's
    // 4-byte aligned rows.
    for (const Case c : {Case{64, 48, false}, Case{64, 48, true}, Case{30, 10, false}, Case{7, 9, true}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << (c.topDown ? " top-down" : ""));
        Marks marks;
        Painted painted{.rect = QRect(2, 3, 4, 5), .colour = QColor(200, 100, 50)};
        marks.setMaskCallback(paintRect, &painted);
        marks.setFlag(true);
        Frame f(c.width, c.height, c.topDown);
        const Frame before = f;
        f.pass(marks);
        EXPECT_EQ(painted.calls, 1);
        Frame expected = before;
        for (int y = 3; y < 8; ++y)
            for (int x = 2; x < 6; ++x) expected.set(x, y, Bgr{50, 100, 200});
        // Comparing the whole buffer shows that nothing outside the rectangle moved, even where
        // the packed rows are not 4-byte aligned.
        EXPECT_EQ(f.bytes, expected.bytes);
    }
}

TEST(MarksPass, PaintsOverTheCallbackInOrder) {
    Marks marks;
    // The mask is filled with the background colour, so the transparent-pixel checks in
    // expectIconAt still hold after the cursor is drawn over it.
    Painted painted{.rect = QRect(0, 0, 64, 48), .colour = QColor(kBackground.r, kBackground.g, kBackground.b)};
    marks.setMaskCallback(paintRect, &painted);
    marks.setCursorMode(true);
    marks.setCursor({20, 10});
    Frame f(64, 48);
    f.pass(marks);
    // The cursor check passing over a full-frame mask means the icons are drawn after the
    // callback.
    EXPECT_GT(expectIconAt(f, icon("cursor_mark.png"), 20, 10), 40) << "the cursor goes on top of the mask";
}

TEST(MarksHook, LeavesThePictureAloneWhileTheFlagIsOff) {
    Marks marks;
    Painted painted{.rect = QRect(0, 0, 8, 8), .colour = QColor(1, 2, 3)};
    marks.setMaskCallback(paintRect, &painted);
    marks.setCursorMode(true);
    marks.setCursor({4, 4});
    marks.setCrossMode(true);
    marks.addCrossPoint({30, 30});
    marks.setFlag(false);

    Frame f(64, 48);
    const Frame before = f;
    // hook is the static entry that takes the Marks as a plain pointer. With the flag off, it
    // neither paints nor calls the callback.
    Marks::hook(&marks, f.bytes.data(), f.width, f.height);
    EXPECT_EQ(f.bytes, before.bytes);
    EXPECT_EQ(painted.calls, 0);

    // The converter's buffer is shown bottom-up, so the hook paints it so.
    marks.setCursorMode(false);
    marks.setCrossMode(false);
    marks.setFlag(true);
    Marks::hook(&marks, f.bytes.data(), f.width, f.height);
    EXPECT_EQ(painted.calls, 1);
    EXPECT_EQ(f.get(0, 0), (Bgr{3, 2, 1}));
    EXPECT_EQ(f.get(7, 7), (Bgr{3, 2, 1}));
    // (8, 8) lies just outside the 8 x 8 rectangle.
    EXPECT_EQ(f.get(8, 8), before.get(8, 8));
}

TEST(MarksPass, CallbackMayReplaceItselfAndTheFrameSizeMayChange) {
    // Static, so the captureless lambda, which has to convert to a function pointer, can reach it.
    static Marks* self;
    Marks marks;
    self = &marks;
    static int calls;
    calls = 0;
    marks.setMaskCallback(
        [](void*, void*) {
            ++calls;
            self->setMaskCallback(nullptr, nullptr);
        },
        nullptr);
    marks.setFlag(true);
    Frame small(16, 8), large(40, 24);
    small.pass(marks);
    large.pass(marks);
    // The callback removed itself during the first pass, so neither later pass calls it. The frame
    // size changing between passes does not matter.
    EXPECT_EQ(calls, 1);
    const Frame before = large;
    large.pass(marks);
    // With no callback and no marks set, the pass leaves the buffer untouched.
    EXPECT_EQ(large.bytes, before.bytes);
}

TEST(MarksPass, SettingsChangeWhileFramesArePainted) {
    // Run under TSan: the window thread's writes against the converting thread.
    Marks marks;
    marks.setFlag(true);
    std::atomic<bool> done{false};
    std::atomic<int> frames{0};
    std::thread converter([&] {
        Frame f = Frame::plain(64, 48);
        while (!done) {
            f.pass(marks);
            ++frames;
        }
    });
    Painted painted{.rect = QRect(0, 0, 2, 2), .colour = QColor(0, 0, 0)};
    for (int i = 0; i < 200; ++i) {
        marks.setCursorMode(i % 2 == 0);
        marks.setCursor({i % 64, i % 48});
        marks.setCrossMode(i % 7 != 0);
        marks.addCrossPoint({i % 64, i % 48});
        // The callback is switched on and off from this thread while the converter thread is still
        // painting.
        marks.setMaskCallback(i % 3 ? paintRect : nullptr, &painted);
        // Every 50 iterations, wait until the converter has finished more frames, so that passes
        // overlap these changes.
        if (i % 50 == 0)
            while (frames < i / 50 + 1) std::this_thread::yield();
    }
    marks.setMaskCallback(nullptr, nullptr);
    done = true;
    converter.join();
    EXPECT_GT(frames.load(), 0);
}

}  // namespace
}  // namespace tarn::engine
