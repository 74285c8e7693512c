#pragma once
// Small controls the panels need that Qt has no exact match for: a bare pair of arrows with a
// clamped position (optionally shown in an edit), an edit that reports its keys, and a list that
// says when it is about to open (so its items can be found afresh).

#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

#include <utility>

class QHBoxLayout;
class QLabel;
class QToolButton;

// A new widget with its object name, the name its handlers and tests know it by.
template <class W, class... Args>
W* named(const char* name, Args&&... args) {
    auto* w = new W(std::forward<Args>(args)...);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// Shows a window of its own whole on the screen `near` is on (the main window, say), over the
// middle of `near` where it fits; a window larger than the screen's free area is made smaller,
// down to what its layout needs. Then raised and activated.
void show_on_screen(QWidget& window, const QWidget* near);

class UpDown : public QWidget {
    Q_OBJECT
public:
    enum class Button { up, down };

    UpDown(int minimum, int maximum, int position, QWidget* parent = nullptr);

    // From now on the edit (not owned) shows the position.
    void associate(QLineEdit* edit);
    int position() const { return position_; }
    // Clamped to the range, as the arrows are. Without show the edit keeps its text (the
    // position came from it).
    void set_position(int position, bool show = true);
    int minimum() const { return minimum_; }
    int maximum() const { return maximum_; }

    // One step in the arrow's direction, then the click is reported even at the range's end,
    // so handlers that ignore the position still see every press.
    void click(Button button);

    QToolButton* up_button() const { return up_; }
    QToolButton* down_button() const { return down_; }

Q_SIGNALS:
    void clicked(UpDown::Button button);
    // The position changed, by the arrows or by the program.
    void positionChanged(int position);

private:
    int minimum_;
    int maximum_;
    int position_;
    QLineEdit* edit_ = nullptr;
    QToolButton* up_;
    QToolButton* down_;
};

class KeyEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit KeyEdit(const QString& text, QWidget* parent = nullptr);

    static bool is_enter(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

Q_SIGNALS:
    // Before the edit handles the key itself.
    void keyDown(int key, Qt::KeyboardModifiers modifiers);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class PortBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void showPopup() override;

Q_SIGNALS:
    // Before the list opens: the time to fill it again.
    void aboutToShowPopup();
};

// "reference wavelength: [edit] nm [arrows]", a row of its own: the unit and the arrows need
// not widen the columns above it.
QHBoxLayout* reference_row(QLabel* label, QLineEdit* edit, QWidget* arrows);
