// Renders the program's icon (resources/veltrax.svg) into the containers Windows and macOS
// take: veltrax.ico (16 to 256 pixels) and veltrax.icns (16 to 512), each size a PNG.
// Usage: build/ci/bench/make_icons resources/veltrax.svg resources/veltrax.ico resources/veltrax.icns
#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>
#include <utility>
#include <vector>

namespace {

// Draws the SVG afresh at the requested size instead of scaling a bitmap, so each icon is as sharp
// as its pixels allow. The drawing is fitted to the whole square.
QByteArray png_of(QSvgRenderer& svg, int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    // A new QImage has undefined pixels; without this fill, whatever the drawing leaves uncovered
    // would show garbage.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format must be named, as a buffer has no file suffix to tell it from.
    image.save(&buffer, "PNG");
    return bytes;
}

// Low byte first, as ICO wants: 118 in four bytes becomes 76 00 00 00 in hexadecimal.
void put_le(QByteArray& b, unsigned v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// High byte first, as ICNS wants: 1008 becomes 00 00 03 F0 in hexadecimal.
void put_be32(QByteArray& b, unsigned v) {
    for (int i = 3; i >= 0; --i) b.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// ICONDIR, one ICONDIRENTRY per image, then the PNGs (Windows Vista and later read PNG entries).
QByteArray ico(const std::vector<std::pair<int, QByteArray>>& pngs) {
    QByteArray b;
    put_le(b, 0, 2);
    put_le(b, 1, 2);
    put_le(b, static_cast<unsigned>(pngs.size()), 2);
    // Image data starts after the 6-byte header and the 16-byte entries: with seven images at 6 +
    // 112 = 118. Each later offset adds the length of the PNG before it.
    unsigned offset = 6 + 16 * static_cast<unsigned>(pngs.size());
    for (const auto& [size, png] : pngs) {
        // Width, then height, in one byte each. 256 does not fit, and the format uses 0 for it.
        b.append(static_cast<char>(size >= 256 ? 0 : size));
        b.append(static_cast<char>(size >= 256 ? 0 : size));
        put_le(b, 0, 2);   // no palette, reserved
        put_le(b, 1, 2);   // planes
        put_le(b, 32, 2);  // bits per pixel
        put_le(b, static_cast<unsigned>(png.size()), 4);
        put_le(b, offset, 4);
        offset += static_cast<unsigned>(png.size());
    }
    // The PNGs must follow in the order of their entries, because the offsets were added up in
    // that order.
    for (const auto& entry : pngs) b.append(entry.second);
    return b;
}

// "icns", its length, then each image as its type, its length and its PNG.
QByteArray icns(const std::vector<std::pair<const char*, QByteArray>>& pngs) {
    QByteArray body;
    for (const auto& [type, png] : pngs) {
        body.append(type, 4);
        // The length counts the 8 bytes of type and length as well, so a PNG of 1,000 bytes is
        // recorded as 1,008. The file's own length below follows the same rule.
        put_be32(body, static_cast<unsigned>(png.size()) + 8);
        body.append(png);
    }
    QByteArray b("icns");
    put_be32(b, static_cast<unsigned>(body.size()) + 8);
    return b + body;
}

bool write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}  // namespace

int main(int argc, char** argv) {
    // Qt takes its own options out of argc here, so the count below sees only what is left.
    QGuiApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_icons SVG ICO ICNS\n");
        return 2;
    }
    QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
    if (!svg.isValid()) {
        std::fprintf(stderr, "make_icons: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<std::pair<int, QByteArray>> windows;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) windows.emplace_back(size, png_of(svg, size));
    // Each type code stands for a fixed pixel size, so code and size must be changed together.
    const std::vector<std::pair<const char*, QByteArray>> mac = {
        {"icp4", png_of(svg, 16)}, {"icp5", png_of(svg, 32)}, {"icp6", png_of(svg, 64)},
        {"ic07", png_of(svg, 128)}, {"ic08", png_of(svg, 256)}, {"ic09", png_of(svg, 512)}};
    if (!write(QString::fromLocal8Bit(argv[2]), ico(windows)) || !write(QString::fromLocal8Bit(argv[3]), icns(mac))) {
        std::fprintf(stderr, "make_icons: cannot write the icons\n");
        return 1;
    }
    return 0;
}
