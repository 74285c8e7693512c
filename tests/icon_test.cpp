// The Windows and macOS icons (made by bench/make_icons from the SVG) are the SVG at every
// size they hold: a changed SVG without new icons fails here.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

#include <map>

namespace {

// Draws the SVG straight onto a canvas of the wanted size instead of scaling one picture, so each
// icon size is compared with a fresh rendering.
QImage rendered(int size) {
    QSvgRenderer svg(QStringLiteral(VELTRAX_SOURCE_DIR "/resources/veltrax.svg"));
    QImage image(size, size, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so what the drawing leaves uncovered must be cleared
    // first.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter);
    return image;
}

// The largest difference of any channel of any pixel.
int difference(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
    // 256 is one more than two 8-bit channels can differ by, so images of unequal size fail
    // whatever tolerance a caller sets.
    if (x.size() != y.size()) return 256;
    int worst = 0;
    for (int r = 0; r < x.height(); ++r)
        for (int c = 0; c < x.width(); ++c) {
            const QRgb p = x.pixel(c, r), q = y.pixel(c, r);
            // The shifts pick blue, green, red and alpha. The casts to int let the difference go
            // below zero: 10 against 13 gives -3, counted as 3.
            for (int shift : {0, 8, 16, 24}) worst = std::max(worst, std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)));
        }
    return worst;
}

TEST(Icons, TheWindowsIconHoldsTheSvgAtEverySize) {
    QImageReader reader(QStringLiteral(VELTRAX_SOURCE_DIR "/resources/veltrax.ico"), "ico");
    ASSERT_TRUE(reader.canRead()) << reader.errorString().toStdString();
    std::map<int, QImage> sizes;
    do {
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
        EXPECT_EQ(image.width(), image.height());
        sizes[image.width()] = image;
    } while (reader.jumpToNextImage());
    // Seven sizes here and the seven found below leave no room for an unexpected one.
    ASSERT_EQ(sizes.size(), 7u);
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        ASSERT_TRUE(sizes.count(size)) << size;
        EXPECT_LE(difference(sizes[size], rendered(size)), 2) << size;
    }
}

TEST(Icons, TheMacIconHoldsTheSvgAtEverySize) {
    QFile f(QStringLiteral(VELTRAX_SOURCE_DIR "/resources/veltrax.icns"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray b = f.readAll();
    // Reads four bytes, highest first: 00 00 01 08 gives 264. Going through quint8 keeps bytes
    // above 127 from being sign-extended.
    auto be32 = [&](qsizetype at) {
        return (quint32(quint8(b[at])) << 24) | (quint32(quint8(b[at + 1])) << 16) | (quint32(quint8(b[at + 2])) << 8) |
               quint32(quint8(b[at + 3]));
    };
    ASSERT_GE(b.size(), 8);
    ASSERT_EQ(b.left(4), QByteArray("icns"));
    ASSERT_EQ(be32(4), quint32(b.size()));
    const std::map<QByteArray, int> types = {{"icp4", 16}, {"icp5", 32}, {"icp6", 64},
                                             {"ic07", 128}, {"ic08", 256}, {"ic09", 512}};
    std::map<QByteArray, bool> seen;
    // Each entry is a four-byte type, a four-byte length that counts these eight bytes too, and
    // the PNG.
    for (qsizetype at = 8; at < b.size();) {
        ASSERT_LE(at + 8, b.size());
        const QByteArray type = b.mid(at, 4);
        const quint32 length = be32(at + 4);
        // A smaller length would make length - 8 wrap around, and 0 would keep the loop in place.
        ASSERT_GE(length, 8u);
        ASSERT_LE(at + qsizetype(length), b.size());
        ASSERT_TRUE(types.count(type)) << type.toStdString();
        const QImage image = QImage::fromData(b.mid(at + 8, length - 8), "PNG");
        const int size = types.at(type);
        EXPECT_EQ(image.size(), QSize(size, size)) << type.toStdString();
        EXPECT_LE(difference(image, rendered(size)), 2) << type.toStdString();
        seen[type] = true;
        at += length;
    }
    // Unknown types were refused above, so equal counts mean that no size is missing.
    EXPECT_EQ(seen.size(), types.size());
}

}  // namespace
