#pragma once
// A window that hosts one view opened from the Graphs menu. Closing it only hides it, so its
// view stays registered and keeps receiving every call.

#include <QVBoxLayout>
#include <QWidget>

#include "parent_frame.h"

class TF_Plot : public QWidget {
    Q_OBJECT
public:
    explicit TF_Plot(QWidget* owner = nullptr) : QWidget(owner, Qt::Window) {
        setWindowTitle(QStringLiteral("Plot Window"));
        resize(628, 439);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
    }

    // The view fills the window.
    void place(TFr_ParentFrame* view) {
        view->setParent(this);
        layout()->addWidget(view);
    }
};
