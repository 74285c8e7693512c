/*
 * Builds a small fixed-size window from a sunken panel, holding an icon beside four lines of text,
 * and an OK button below it that closes the dialog as accepted. Everything happens in the
 * constructor, and the layouts hand each widget to a parent that deletes it.
 */
#include "about_box.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#ifndef VELTRAX_VERSION
#error "VELTRAX_VERSION comes from the project's version in CMake"
#endif

TAboutBox1::TAboutBox1(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutBox1"));
    setWindowTitle(QStringLiteral("About"));
    setFixedSize(297, 213);

    auto* panel = new QFrame;
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto* icon = new QLabel;
    icon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
    auto* product = new QLabel(QStringLiteral("Veltrax"));
    product->setObjectName(QStringLiteral("ProductName"));
    // font() gives a copy, so the change counts only after setFont. A 10 point font becomes 14
    // point.
    QFont bold = product->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.4);
    product->setFont(bold);
    // The macro must be a string literal, because the compiler joins it to the text before it.
    auto* version = new QLabel(QStringLiteral("Version " VELTRAX_VERSION));
    version->setObjectName(QStringLiteral("Version"));
    auto* licence = new QLabel(QStringLiteral("Licence: GPL-3.0-or-later"));
    licence->setObjectName(QStringLiteral("Licence"));
    auto* description = new QLabel(
        QStringLiteral("Reads, corrects and saves the data of the vx meter, a spectral absorption and "
                       "attenuation meter for water."));
    description->setObjectName(QStringLiteral("Description"));
    description->setWordWrap(true);

    // This layout belongs to no widget yet, so the labels get their parent, the panel, only when
    // it is added to the panel's own layout below.
    auto* text = new QVBoxLayout;
    for (auto* l : {product, version, licence, description}) text->addWidget(l);
    auto* inside = new QHBoxLayout(panel);
    inside->addWidget(icon, 0, Qt::AlignTop);
    inside->addLayout(text, 1);

    OKButton = new QPushButton(QStringLiteral("OK"));
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panel, 1);
    layout->addWidget(OKButton, 0, Qt::AlignHCenter);
}
