/*
 * Implements the arrow pair, the key-reporting edit, the list that announces its opening, and a
 * row layout for a wavelength. The arrows' changes of position go through set_position(), which
 * clamps, updates the edit and then signals.
 */
#include "panel_widgets.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

UpDown::UpDown(int minimum, int maximum, int position, QWidget* parent)
    : QWidget(parent), minimum_(minimum), maximum_(maximum), position_(std::clamp(position, minimum, maximum)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    up_ = new QToolButton(this);
    up_->setArrowType(Qt::UpArrow);
    down_ = new QToolButton(this);
    down_->setArrowType(Qt::DownArrow);
    for (auto* b : {up_, down_}) {
        b->setAutoRepeat(true);
        b->setFixedSize(18, 11);
        layout->addWidget(b);
    }
    connect(up_, &QToolButton::clicked, this, [this] { click(Button::up); });
    connect(down_, &QToolButton::clicked, this, [this] { click(Button::down); });
}

void UpDown::associate(QLineEdit* edit) {
    edit_ = edit;
    // Writes the present position into the new edit at once; since it does not change,
    // positionChanged stays silent.
    set_position(position_);
}

void UpDown::set_position(int position, bool show) {
    const int was = position_;
    position_ = std::clamp(position, minimum_, maximum_);
    // The edit is written before the signal, so a handler that reads it finds the new number.
    if (edit_ && show) edit_->setText(QString::number(position_));
    if (position_ != was) Q_EMIT positionChanged(position_);
}

void UpDown::click(Button button) {
    set_position(button == Button::up ? position_ + 1 : position_ - 1);
    Q_EMIT clicked(button);
}

KeyEdit::KeyEdit(const QString& text, QWidget* parent) : QLineEdit(text, parent) {}

void KeyEdit::keyPressEvent(QKeyEvent* event) {
    Q_EMIT keyDown(event->key(), event->modifiers());
    QLineEdit::keyPressEvent(event);
}

void PortBox::showPopup() {
    Q_EMIT aboutToShowPopup();
    QComboBox::showPopup();
}

// The caller must place the returned row in a widget's layout, which then takes over the "nm"
// label created here.
QHBoxLayout* reference_row(QLabel* label, QLineEdit* edit, QWidget* arrows) {
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    row->addWidget(label);
    row->addStretch(1);
    row->addWidget(edit);
    row->addWidget(new QLabel(QStringLiteral("nm")));
    row->addWidget(arrows);
    return row;
}
