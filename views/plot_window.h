#pragma once
// A window that hosts one view opened from the Graphs menu. Closing it says so (closed) and
// deletes it with its view: whoever drives the view stops at once.

#include <QCloseEvent>
#include <QVBoxLayout>
#include <QWidget>

#include "parent_frame.h"

class TF_Plot : public QWidget {
    Q_OBJECT
public:
    explicit TF_Plot(QWidget* owner = nullptr) : QWidget(owner, Qt::Window) {
        setWindowTitle(QStringLiteral("Plot Window"));
        setAttribute(Qt::WA_DeleteOnClose);
        resize(628, 439);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
    }

    // The view fills the window.
    void place(TFr_ParentFrame* view) {
        view->setParent(this);
        layout()->addWidget(view);
    }

Q_SIGNALS:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override {
        QWidget::closeEvent(event);
        if (event->isAccepted()) Q_EMIT closed();
    }
};
