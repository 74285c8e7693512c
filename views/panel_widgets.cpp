/*
 * Implements the arrow pair, the edit and the list that announce what is about to happen, and the
 * placing of windows on the screen. In UpDown the arrows and the program both end in set_position,
 * which clamps, updates the associated edit and then reports a change. KeyEdit and PortBox send
 * their signal first and then let the Qt base class do its work.
 */
#include "panel_widgets.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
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
        // A held arrow repeats its clicked signal, so each repeat is a full step through click.
        b->setAutoRepeat(true);
        b->setFixedSize(18, 11);
        layout->addWidget(b);
    }
    connect(up_, &QToolButton::clicked, this, [this] { click(Button::up); });
    connect(down_, &QToolButton::clicked, this, [this] { click(Button::down); });
}

// The edit's text is replaced at once by the position; positionChanged stays silent, as the
// position is the same.
void UpDown::associate(QLineEdit* edit) {
    edit_ = edit;
    set_position(position_);
}

void UpDown::set_position(int position, bool show) {
    const int was = position_;
    position_ = std::clamp(position, minimum_, maximum_);
    // Written even when the position did not change, so a step at the range's end still replaces
    // text typed over it.
    if (edit_ && show) edit_->setText(QString::number(position_));
    if (position_ != was) Q_EMIT positionChanged(position_);
}

void UpDown::click(Button button) {
    // At the end of the range set_position clamps the step away; otherwise positionChanged arrives
    // before clicked.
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

// The layout has no parent yet: the caller must install it, and the widgets, the new unit label
// included, then get their parent.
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

void show_on_screen(QWidget& window, const QWidget* near) {
    const QScreen* screen = near ? near->screen() : window.screen();
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        const QRect room = screen->availableGeometry();
        // The frame is known once the window was shown; before, a title bar's worth is kept free.
        const QMargins frame = window.isVisible() ? QMargins(window.geometry().left() - window.frameGeometry().left(),
                                                             window.geometry().top() - window.frameGeometry().top(),
                                                             window.frameGeometry().right() - window.geometry().right(),
                                                             window.frameGeometry().bottom() - window.geometry().bottom())
                                                  : QMargins(8, 32, 8, 8);
        // Sizes and geometry leave out the frame, so the frame is taken off the screen area first.
        const QRect inner = room.marginsRemoved(frame);
        const QSize least = window.minimumSizeHint().expandedTo(window.minimumSize());
        // The layout's minimum is applied last and wins over the screen's size.
        window.resize(window.size().boundedTo(inner.size()).expandedTo(least));
        QRect placed(QPoint(0, 0), window.size());
        placed.moveCenter(near ? near->geometry().center() : inner.center());
        // Inside the free area; a window larger than it keeps its title bar on the screen.
        placed.moveRight(std::min(placed.right(), inner.right()));
        placed.moveBottom(std::min(placed.bottom(), inner.bottom()));
        // Left and top come after right and bottom so that they win: a window 1200 wide in an area
        // from 8 to 1007 first gets its left edge at -192, then at 8.
        placed.moveLeft(std::max(placed.left(), inner.left()));
        placed.moveTop(std::max(placed.top(), inner.top()));
        // move counts from the frame's corner, unlike the rectangle worked out above.
        window.move(placed.topLeft() - QPoint(frame.left(), frame.top()));
    }
    window.show();
    window.raise();
    window.activateWindow();
}
